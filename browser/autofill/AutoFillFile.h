#pragma once
// The saved logins' record, the byte layout of "autofill.dat" and the
// decoding of a sent form's body (QtCore only, so the fuzz build has them).
//
// The plain layout is a QDataStream list, big-endian: quint32 record count,
// then per record a quint32 element count, per element the field name and
// the value (QString: quint32 byte length, 0xFFFFFFFF for null, then UTF-16
// code units), the address (QUrl::toEncoded as a QByteArray: quint32 length,
// 0xFFFFFFFF for null, then the bytes), the form's name (QString) and
// hasPassword (quint8). The file holds that list protected through
// platform/protect/ (it then begins with Protect::PREFIX); a file in the plain
// layout is still read. Any thread.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace AutoFillFile {

// One sent form: the fields as sent (less those left out), the page's
// address without query, fragment and user info, the form's name and whether
// it had a password field.
struct Form
{
    QList<QPair<QString, QString>> elements;
    QUrl url;
    QString name;
    bool hasPassword = false;

    bool isValid() const { return !elements.isEmpty(); }
    bool operator==(const Form& other) const
    {
        return elements == other.elements && url == other.url && name == other.name &&
               hasPassword == other.hasPassword;
    }
};

// Permission bits of the file: it holds the user's logins.
constexpr unsigned FILE_MODE = 0600;

// The plain layout of the list.
QByteArray encode(const QList<Form>& forms);

enum class Layout { Empty, Plain, Protected };

struct ReadResult
{
    QList<Form> forms;
    Layout layout = Layout::Empty;
    // Empty when every byte was understood; otherwise why the rest was
    // dropped. Never holds a field name or value.
    QString error;
    // Records the count announced and records read whole.
    quint32 announced = 0;
};

// The records of the plain layout: every count and length is checked against
// the bytes present before anything is made for it; a record cut short ends
// the list with the records before it.
ReadResult decodePlain(const QByteArray& bytes);

// The records of a file's content: protected (unprotected first; damage or
// another user's key gives no records and an error) or plain.
ReadResult decode(const QByteArray& content);

// The protected content for the list, or an empty array (with *error set)
// when it cannot be protected; the clear bytes never leave this function.
QByteArray protect(const QList<Form>& forms, QString* error);

// The (name, value) pairs of an application/x-www-form-urlencoded body, in
// order: percent-decoded (UTF-8), and in the values a "+" is a blank (before
// decoding, so "%2B" stays a plus). Items without "=" have an empty value;
// empty items are skipped.
QList<QPair<QString, QString>> decodeFormBody(const QByteArray& body);

} // namespace AutoFillFile
