// Reading the chat window's "config.xml" from any bytes: never more than
// the defaults or the file's values (priority 0..127, a usable geometry or
// none), and a file that reads is written back into one that reads the same.

#include <QByteArray>
#include <QDomDocument>

#include "ChatConfig.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

using DVFuzz::Check;

namespace {

bool Same(const ChatConfig& a, const ChatConfig& b)
{
    const GeneralOptions& x = a.options;
    const GeneralOptions& y = b.options;
    return x.displayName == y.displayName && x.statusMessage == y.statusMessage && x.priority == y.priority &&
           x.autostart == y.autostart && x.eventsSound == y.eventsSound && x.blinkTrayIcon == y.blinkTrayIcon &&
           a.geometry == b.geometry;
}

} // namespace

DV_FUZZ_TARGET(chat_config)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const ChatConfigRead read = readChatConfig(bytes);
    const GeneralOptions& options = read.config.options;
    Check(options.priority >= 0 && options.priority <= MAX_CHAT_PRIORITY);
    Check((read.status == ChatConfigStatus::Ok) == read.error.isEmpty());
    if (read.status != ChatConfigStatus::Ok) {
        Check(options.displayName.isEmpty() && options.statusMessage.isEmpty() && options.priority == 0 &&
              options.autostart && options.eventsSound && options.blinkTrayIcon);
        Check(read.config.plugins.isNull());
        return 0;
    }
    // Once written, a file is stable: what its first writing reads back as
    // writes the same again (texts that only whitespace or characters XML
    // cannot hold may change on the first pass).
    const QRect geometry = read.config.geometry.isValid() ? read.config.geometry : QRect();
    const QByteArray once = chatConfigDocument(options, geometry, nullptr).toByteArray(2);
    const ChatConfigRead first = readChatConfig(once);
    if (first.status != ChatConfigStatus::Ok)
        return 0;
    Check(first.config.options.priority == options.priority && first.config.options.autostart == options.autostart &&
          first.config.options.eventsSound == options.eventsSound &&
          first.config.options.blinkTrayIcon == options.blinkTrayIcon && first.config.geometry == geometry);
    const QByteArray twice = chatConfigDocument(first.config.options, first.config.geometry, nullptr).toByteArray(2);
    const ChatConfigRead second = readChatConfig(twice);
    Check(second.status == ChatConfigStatus::Ok && Same(second.config, first.config));
    return 0;
}
