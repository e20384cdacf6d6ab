#pragma once
// The words one start of the program sends another over the per-user local
// socket: an address to open, the request for the running window's id and
// its answer. A word arrives as UTF-8 bytes without length or terminator;
// the receiver takes the first whitespace-separated word of at most
// MAX_WORD_BYTES bytes. Only http and https addresses and existing files are
// ever opened. Any thread; no Qt widgets.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace InstanceMessages {

constexpr int MAX_WORD_BYTES = 64 * 1024;

// Case-sensitive prefixes, as they go over the wire.
inline QString CommandPrefix() { return QStringLiteral("verandomessage://"); }
inline QString GetWinIdCommand() { return QStringLiteral("verandomessage://getwinid"); }
inline QString WinIdPrefix() { return QStringLiteral("verandomessage://winid"); }
inline QString WinIdAnswerPrefix() { return QStringLiteral("verandomessage://winid/"); }

enum class Kind {
    Empty,         // nothing but blanks
    GetWinId,      // asks for the running window's id
    WinId,         // the answer; winId holds the number (0 when none)
    OtherCommand,  // any other verandomessage:// word: ignored
    Address,       // everything else: a candidate for a tab
    Refused        // not a word at all: too long, or not UTF-8
};

struct Word
{
    Kind kind = Kind::Empty;
    QString text;
    quint64 winId = 0;
    QString refusal;  // why, for Refused
};

// The first word of the bytes received. cut: the reader stopped at its
// limit, so a word that runs to the end of the bytes is not whole.
Word FirstWord(const QByteArray& bytes, bool cut);

struct Address
{
    QUrl url;         // valid only when the word may be opened
    QString refusal;  // why not, otherwise
};

// An http or https address with a host as it is, or an absolute path or
// file address of an existing regular file as its canonical file address;
// everything else refused with the reason.
Address AddressToOpen(const QString& word);

// Where a dropped or pasted address comes from: a paste of the selection
// may open only http and https addresses, a drop also an existing file.
enum class Offer { SelectionPaste, Drop };

// The address to open for what a paste of the selection or a drop on a
// tab bar offers: the first URL of the drop, else the text (trimmed), both
// through AddressToOpen. An accepted web address comes back in the form it
// parses to again (fully encoded, read strictly), so what is opened is what
// was checked; anything else is refused with the reason.
Address DroppedAddress(Offer offer, const QList<QUrl>& urls, const QString& text);

// Of a refused offer, what a log line shows: at most maxChars characters on
// one line, without the password of an address, also of one inside text.
QString LoggedOffer(const QString& offered, int maxChars);

// "verandomessage://winid/" and the decimal id, as UTF-8.
QByteArray WinIdAnswer(quint64 id);

} // namespace InstanceMessages
