#pragma once
// The chat main window's settings file "config.xml" as bytes: read into the
// general options, the saved window rectangle and the plug-ins' element,
// and built back from them. Reading never fails: what is missing or
// malformed takes its default. Plain functions: any thread.
//
//   const ChatConfigRead read = readChatConfig(bytes);
//   if (read.status == ChatConfigStatus::Unreadable)
//       ...;                             // try "defaults/config.xml"
//   options = read.config.options;

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QRect>
#include <QString>

#include "GeneralOptions.h"

// Bigger files are not read: the file holds a few short values and a line
// per plug-in.
inline constexpr int MAX_CHAT_CONFIG_BYTES = 1024 * 1024;
// Deeper elements are refused; the file's own depth is three, a plug-in's
// settings add a few.
inline constexpr int MAX_CHAT_CONFIG_DEPTH = 32;
// The window's size when no saved rectangle is usable.
inline constexpr int DEFAULT_CHAT_WIDTH = 200;
inline constexpr int DEFAULT_CHAT_HEIGHT = 400;
inline constexpr int MAX_CHAT_PRIORITY = 127;

struct ChatConfig
{
    GeneralOptions options;
    QRect geometry;        // as saved; invalid (isValid() false) when none is usable
    QDomElement plugins;   // the plug-ins' element; null when the file has none
};

enum class ChatConfigStatus
{
    Ok,
    Unreadable,  // too big, a DOCTYPE, too deep or not well-formed: every value its default
    OtherRoot,   // a document whose root is not "parloconf": every value its default
};

struct ChatConfigRead
{
    ChatConfigStatus status = ChatConfigStatus::Ok;
    QString error;          // for the debug line; empty when Ok
    QDomDocument document;  // what config.plugins belongs to
    ChatConfig config;
};

ChatConfigRead readChatConfig(const QByteArray& bytes);

// The document of the settings: root "parloconf" version "1.0", the
// geometry, the options and an empty "plugins" element, which *plugins is
// set to for the plug-in manager to fill.
QDomDocument chatConfigDocument(const GeneralOptions& options, const QRect& geometry, QDomElement* plugins);

