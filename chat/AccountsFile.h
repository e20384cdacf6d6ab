#pragma once
// The chat accounts file, "accounts.xml": root "accounts" with the address
// "node@domain" of the last login's account in "last", then one "account"
// element per stored account, the last login's account last. The login pane
// reads and writes it through these functions; any thread.

#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "AccountInfo.h"

namespace AccountsFile {

// Larger files are refused; the pane then starts without stored accounts.
inline constexpr int MAX_BYTES = 1024 * 1024;
// Deeper elements are refused (the file's own depth is five).
inline constexpr int MAX_DEPTH = 32;

struct Content
{
    // In file order; of two accounts of one address (node and domain) the
    // first; accounts without an address are left out.
    std::vector<std::unique_ptr<AccountInfo>> accounts;
    QString last;  // as the file has it
    // Empty when the bytes parsed; else why not (accounts then empty).
    QString error;
};

// Never fails: bad bytes give no accounts and the reason in `error`. A
// DOCTYPE (entities) is refused before any parse.
Content parse(const QByteArray& bytes);

// The default account ("defaults/account.xml"): the document element read
// as an account; bad bytes give the defaults and the reason in `error`.
std::unique_ptr<AccountInfo> parseDefault(const QByteArray& bytes, QString& error);

// The file's UTF-8 text, indented by 1, without an XML declaration; "last"
// only when not empty.
QByteArray write(const std::vector<const AccountInfo*>& accounts, const QString& last);

// Writes them as the whole file (writeSettingsFile: the old or the new file
// after a crash, mode 0600); false with the reason in *error.
bool save(const QString& path, const std::vector<const AccountInfo*>& accounts, const QString& last,
          QString* error);

} // namespace AccountsFile
