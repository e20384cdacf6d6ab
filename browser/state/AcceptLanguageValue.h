#pragma once
// The Accept-Language value of a stored language list (QtCore only, so the
// fuzz build has it): each entry's tag between its first "[" and "]", the
// first bare, the later ones with q from 0.9 down to 0.1. Any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace AcceptLanguageValue {

// Longest tag sent; longer ones are left out.
constexpr int MAX_TAG_LENGTH = 35;

// Letters, digits and "-" (ASCII), 1 to MAX_TAG_LENGTH of them.
bool isLanguageTag(const QString& tag);
// The text between the entry's first "[" and first "]"; empty when there
// is no such pair.
QString entryTag(const QString& entry);
// An entry without a valid tag is left out with a log line (the store is
// hand-editable: a CR, LF or separator must never reach a request).
QByteArray headerValue(const QStringList& entries);

} // namespace AcceptLanguageValue
