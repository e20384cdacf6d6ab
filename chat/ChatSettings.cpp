/*
 * Converts single settings values between XML and C++ types, and wraps two desktop services. The
 * readers find an attribute or child, then hand its text to a shared parser that falls back to the
 * caller's default; the child writers all end in writeChildText(). Opening a target is split in
 * two: shellOpenUrl() decides and returns an empty URL as its refusal, and openWithShell() acts
 * only on a URL that is not empty.
 */
#include "ChatSettings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include "ChatLog.h"
#include "IUser.h"

namespace {

QString settingsName(const char* name)
{
    return QString::fromLatin1(name);
}

// Only the first child of that tag counts, so a second one appended under the same name is not
// read. A null parent gives a null child, which lets callers chain lookups without a test.
QDomElement settingsChild(const QDomNode& parent, const char* name)
{
    return parent.firstChildElement(settingsName(name));
}

// The match is exact and case-sensitive: "True" or "1" gives the default.
bool parseSettingsBool(const QString& text, bool defaultValue)
{
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return defaultValue;
}

// Base 10 is fixed, so "0x10" is not a number here and "010" is 10. A value beyond the range of
// int, such as "2147483648", also gives the default.
int parseSettingsInt(const QString& text, int defaultValue)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

QString settingsBoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

bool readBoolAttribute(const QDomNode& element, const char* name, bool defaultValue)
{
    const QDomElement e = element.toElement();
    // A node that is not an element converts to a null one and reads as a missing attribute.
    if (e.isNull() || !e.hasAttribute(settingsName(name)))
        return defaultValue;
    return parseSettingsBool(e.attribute(settingsName(name)), defaultValue);
}

int readIntAttribute(const QDomNode& element, const char* name, int defaultValue)
{
    const QDomElement e = element.toElement();
    if (e.isNull() || !e.hasAttribute(settingsName(name)))
        return defaultValue;
    return parseSettingsInt(e.attribute(settingsName(name)), defaultValue);
}

QString readChildText(const QDomNode& parent, const char* name, const QString& defaultValue)
{
    const QDomElement child = settingsChild(parent, name);
    if (child.isNull())
        return defaultValue;
    // An element that is there but empty is an empty value, not a missing one.
    const QString text = child.text();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

bool readChildBool(const QDomNode& parent, const char* name, bool defaultValue)
{
    const QDomElement child = settingsChild(parent, name);
    return child.isNull() ? defaultValue : parseSettingsBool(child.text(), defaultValue);
}

int readChildInt(const QDomNode& parent, const char* name, int defaultValue)
{
    const QDomElement child = settingsChild(parent, name);
    return child.isNull() ? defaultValue : parseSettingsInt(child.text(), defaultValue);
}

QString readChildBase64(const QDomNode& parent, const char* name)
{
    const QDomElement child = settingsChild(parent, name);
    if (child.isNull())
        return QString();
    // Whitespace around the text is dropped first, because the strict decoding below would refuse
    // it.
    const QByteArray encoded = child.text().trimmed().toLatin1();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Without the abort option the decoder would skip bad characters and return garbled bytes as
    // if they were the value.
    if (!decoded) {
        qCDebug(chatLog, "Settings: \"%s\" is not Base64; left empty", name);
        return QString();
    }
    QByteArray bytes = *decoded;
    // The text ends at the first zero byte: "YWIAY2Q=" decodes to "ab", a zero byte and "cd", and
    // reads as "ab".
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    // Present but empty is the empty text; null means missing.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QRect readChildRect(const QDomNode& parent, const char* name, const QRect& defaultValue)
{
    const QDomElement child = settingsChild(parent, name);
    if (child.isNull())
        return defaultValue;
    const QStringList parts = child.text().split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return defaultValue;
    // A bad part costs only itself: "10,x,300,200" gives left 10, top 0, size 300 by 200. The size
    // is not checked, so "0,0,0,0" gives an invalid rectangle and not the default; callers that
    // need a usable one test isValid().
    int values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = parseSettingsInt(parts.at(i), 0);
    return QRect(values[0], values[1], values[2], values[3]);
}

void writeBoolAttribute(QDomElement* element, const char* name, bool value)
{
    element->setAttribute(settingsName(name), settingsBoolText(value));
}

void writeIntAttribute(QDomElement* element, const char* name, int value)
{
    element->setAttribute(settingsName(name), QString::number(value));
}

void writeChildText(QDomDocument* document, QDomNode* parent, const char* name, const QString& value)
{
    QDomElement child = document->createElement(settingsName(name));
    child.appendChild(document->createTextNode(value));
    parent->appendChild(child);
}

void writeChildBool(QDomDocument* document, QDomNode* parent, const char* name, bool value)
{
    writeChildText(document, parent, name, settingsBoolText(value));
}

void writeChildInt(QDomDocument* document, QDomNode* parent, const char* name, int value)
{
    writeChildText(document, parent, name, QString::number(value));
}

// Encodes the UTF-8 bytes, so "abc" is stored as "YWJj". A null value is written like an empty one
// and reads back as empty, not null.
void writeChildBase64(QDomDocument* document, QDomNode* parent, const char* name, const QString& value)
{
    writeChildText(document, parent, name, QString::fromLatin1(value.toUtf8().toBase64()));
}

void writeChildRect(QDomDocument* document, QDomNode* parent, const char* name, const QRect& value)
{
    // Chaining arg() works here because the inserted numbers cannot contain a % marker that a
    // later call would replace.
    writeChildText(document, parent, name,
                   QStringLiteral("%1,%2,%3,%4").arg(value.x()).arg(value.y()).arg(value.width()).arg(value.height()));
}

QUrl shellOpenUrl(const QString& target, const QString& dataFolder)
{
    // Paths are sorted out before any URL parsing, since a Windows path such as "C:/x" would
    // otherwise read as a URL of scheme "c".
    if (QDir::isAbsolutePath(target)) {
        // An empty folder would mean the current one.
        const QString readMe = dataFolder.isEmpty()
            ? QString()
            : QFileInfo(QDir(dataFolder), QStringLiteral("ReadMe.txt")).canonicalFilePath();
        // canonicalFilePath() is empty for a file that does not exist. Without the isEmpty() test
        // below, a missing target would equal a missing ReadMe.txt.
        const QString asked = QFileInfo(target).canonicalFilePath();
        if (!readMe.isEmpty() && asked == readMe)
            return QUrl::fromLocalFile(readMe);
        qCDebug(chatLog, "openWithShell: refused a path other than the data folder's ReadMe.txt");
        return QUrl();
    }
    // Strict mode rejects malformed text where the default mode would try to repair it.
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    bool allowed = false;
    if (url.isValid()) {
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            allowed = !url.host().isEmpty();
        else if (scheme == QLatin1String("mailto"))
            allowed = !url.path().isEmpty();
    }
    // The logged scheme is cut to 32 characters, as the target may be text of any length.
    if (!allowed) {
        qCDebug(chatLog, "openWithShell: refused a target of scheme \"%s\"",
                qUtf8Printable(scheme.left(32)));
        return QUrl();
    }
    return url;
}

bool openWithShell(const QString& target, const QString& dataFolder)
{
    const QUrl url = shellOpenUrl(target, dataFolder);
    if (url.isEmpty())
        return false;
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened)
        qCDebug(chatLog, "openWithShell: the desktop could not open a \"%s\" target",
                qUtf8Printable(url.scheme()));
    return opened;
}

// With no user the folder is passed as empty, which shellOpenUrl() takes as permitting no path.
bool openWithShell(const QString& target)
{
    if (IUser::instance != nullptr)
        return openWithShell(target, IUser::instance->dataDir().absolutePath());
    return openWithShell(target, QString());
}

QString specialFolderPath(SpecialFolder which)
{
    // Gives a null text both when the platform names no such folder and when it cannot be created;
    // mkpath() also succeeds for a folder that already exists.
    const auto locate = [](QStandardPaths::StandardLocation location) {
        const QString path = QStandardPaths::writableLocation(location);
        return !path.isEmpty() && QDir().mkpath(path) ? path : QString();
    };
    QStandardPaths::StandardLocation location;
    switch (which) {
    case SpecialFolder::Documents: location = QStandardPaths::DocumentsLocation; break;
    case SpecialFolder::Pictures: location = QStandardPaths::PicturesLocation; break;
    case SpecialFolder::Music: location = QStandardPaths::MusicLocation; break;
    case SpecialFolder::Videos: location = QStandardPaths::MoviesLocation; break;
    // Catches integers cast to the enum from outside its range, and returns before location could
    // be used unset.
    default: return QString();
    }
    // For Music the order is the music folder, Documents, then home. Documents itself skips the
    // second attempt, which would repeat the first. The home folder is returned without trying to
    // create it.
    QString path = locate(location);
    if (path.isEmpty() && which != SpecialFolder::Documents)
        path = locate(QStandardPaths::DocumentsLocation);
    return path.isEmpty() ? QDir::homePath() : path;
}
