// The chat login pane's "accounts.xml" reader on fuzzed bytes. Whatever it
// keeps is one account per address, each with an address; what it keeps
// writes back and reads back as the same accounts in the same order.
// Stored secrets are protected under a key of the target's own.

#include <string>
#include <vector>

#include <QByteArray>

#include "AccountInfo.h"
#include "AccountsFile.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "Protect.h"

namespace {

using DVFuzz::Check;

// Everything of an account that survives a write and a read unchanged.
std::string AccountsFileShape(const AccountInfo& a)
{
    std::string shape = a.jid().toString(true).toStdString();
    for (bool flag : {a.autoLogin, a.useTls, a.useSrv, a.autoReconnect, a.keepAlive, a.allowPlain, a.useHost,
                      a.proxies.enabled})
        shape += flag ? '1' : '0';
    return shape + std::to_string(a.manualPort) + a.proxies.active.toStdString() +
           std::to_string(a.proxies.entries[0].port) + "/" + std::to_string(a.proxies.entries[1].port);
}

} // namespace

DV_FUZZ_TARGET(accounts_file)
{
    const std::string savedKeys = Protect::KeyFolder();
    Protect::SetKeyFolder(DVFuzz::ScratchFolder::Instance().Path() + "/accounts-file-keys");

    const AccountsFile::Content content =
        AccountsFile::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    Check(content.error.isEmpty() || content.accounts.empty());
    std::vector<const AccountInfo*> accounts;
    std::vector<std::string> shapes;
    for (const auto& account : content.accounts) {
        Check(account->jid().isValid());
        Check(!account->resource().isEmpty());
        for (const AccountInfo* before : accounts)
            Check(!before->jid().equals(account->jid(), false));
        accounts.push_back(account.get());
        shapes.push_back(AccountsFileShape(*account));
    }

    if (content.error.isEmpty()) {
        const AccountsFile::Content back = AccountsFile::parse(AccountsFile::write(accounts, content.last));
        Check(back.error.isEmpty());
        Check(back.accounts.size() == accounts.size());
        for (std::size_t i = 0; i < back.accounts.size() && i < accounts.size(); ++i) {
            Check(AccountsFileShape(*back.accounts[i]) == shapes[i]);
            // Written protected, read back the same.
            Check(back.accounts[i]->password == accounts[i]->password);
        }
        const Jid last(content.last);
        if (last.isValid())
            Check(Jid(back.last).equals(last, true));
    }
    Protect::SetKeyFolder(savedKeys);
    return 0;
}
