/*
 * Runs account elements through AccountInfo in both directions, from XML to record and back, and
 * compares whole records as one line of text each. Read() and Write() are the two directions, and
 * Shape() flattens a record so that a field lost or altered on the way shows up in a plain string
 * comparison. Stored passwords depend on a key folder that is set for the whole process: tests
 * that handle them call UseKey() first, and the one that changes to the second key changes back.
 * Other tests go through the accounts file, or take the active proxy on to createSocket() and look
 * at the class it returns.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>

#include "AccountInfo.h"
#include "AccountsFile.h"
#include "ChatTestSupport.h"
#include "HttpsProxy.h"
#include "Protect.h"
#include "PureSocket.h"
#include "Socks5Proxy.h"
#include "TestSupport.h"

// The account record and its element: defaults, value forms, the protected
// passwords beside the older plain Base64 ones, the proxies, and the
// transport each account gets.
namespace AccountInfo_test {

namespace {

// Decodes UTF-8, which the Chinese passwords in these tests need.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

std::string Str(const QString& text)
{
    return text.toStdString();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A key folder of the program's own; `other` switches to a second key.
void UseKey(bool other = false)
{
    // Both folders last until the process ends, so returning to the first key finds the same
    // folder, and passwords protected earlier can still be read.
    static TestSupport::TempDir first;
    static TestSupport::TempDir second;
    Protect::SetKeyFolder(other ? second.path() : first.path());
}

// Bad XML is recorded as a failure but the function goes on and builds the record from a null
// element, because ASSERT cannot be used where a value is returned.
AccountInfo Read(const std::string& xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QByteArray::fromStdString(xml))) << xml;
    return AccountInfo(document.documentElement());
}

// toElement() only creates the element from the given document; the caller has to append it, or
// the text would come out without it.
std::string Write(const AccountInfo& account)
{
    QDomDocument document;
    document.appendChild(account.toElement(document, QStringLiteral("account")));
    return Str(document.toString(1));
}

// Every field, so that two records compare whole.
std::string Shape(const AccountInfo& a)
{
    // The parts are address|resource|password|flags|host:port|active name|first proxy|second
    // proxy. An empty part still leaves its bar, so values cannot slide into a neighbour's place
    // unnoticed.
    std::string shape = Str(a.jid().toString(true)) + "|" + Str(a.resource()) + "|" + Str(a.password) + "|";
    // One digit per flag in this order. The default "00110000" thus means SRV lookup and
    // reconnecting on, everything else off. A new flag belongs at a fixed place here and in every
    // expected string below.
    for (bool flag : {a.autoLogin, a.useTls, a.useSrv, a.autoReconnect, a.keepAlive, a.allowPlain, a.useHost,
                      a.proxies.enabled})
        shape += flag ? '1' : '0';
    shape += "|" + Str(a.manualHost) + ":" + std::to_string(a.manualPort) + "|" + Str(a.proxies.active);
    for (const ProxyInfo& p : a.proxies.entries)
        shape += "|" + Str(p.name) + " " + Str(p.host) + ":" + std::to_string(p.port) + " " + Str(p.user) + " " +
                 Str(p.pass);
    return shape;
}

// A missing child gives a null element, and asking a null element for a child gives null again.
// Callers can therefore test isNull() once at the end of the path.
QDomElement ChildOf(const QDomDocument& document, const char* path0, const char* path1 = nullptr)
{
    QDomElement e = document.documentElement().firstChildElement(QLatin1String(path0));
    return path1 ? e.firstChildElement(QLatin1String(path1)) : e;
}

} // namespace

// The table of elements: each read, written and read again gives the same
// record; written files hold no password in clear nor as plain Base64.
TEST(AccountInfoRecord, ElementsReadWrittenAndReadAgain)
{
    UseKey();
    // Also what many of the faulty rows must fall back to. A flag counts only when it is exactly
    // "true" or "false": usetls='1' stays 0, and dnssrv='FALSE' stays 1, because each keeps its
    // default. The string is a named variable since the rows hold pointers into it.
    const std::string defaults =
        "|Drovane||00110000|:5222|SOCKS5|SOCKS5 :1080  |HTTPS :8080  ";
    // The row with repeated proxies is read in file order. The first HTTPS entry sets the port
    // 3128; the second replaces host and user, but its port 99999 is out of range, so the result
    // is "second:3128 w". SOCKS5 with port 0 keeps the default 1080 in the same way, and FTP adds
    // no entry.
    struct Row
    {
        const char* label;
        // Passwords come in two forms: those starting with "dvp1:" are protected, others are older
        // plain Base64. In the latter, blanks and line breaks are skipped and the text ends at a
        // zero byte, which is why the row with both yields just "密码-pw".
        const char* xml;
        const char* shape;
    } const rows[] = {
        {"an empty element", "<account/>", defaults.c_str()},
        {"capitalised and digit flags are absent",
         "<account autologin='True' usetls='1' dnssrv='FALSE' reconn='0' keepalive='Yes' allow-plain='1'>"
         "<use-host>True</use-host></account>",
         defaults.c_str()},
        {"exact flags",
         "<account autologin='true' usetls='true' dnssrv='false' reconn='false' keepalive='true' allow-plain='true'>"
         "<use-host>true</use-host></account>",
         "|Drovane||11001110|:5222|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"empty resource is the default", "<account><jid>alice_example@example.test</jid><resource/></account>",
         "alice_example@example.test/Drovane|Drovane||00110000|:5222|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"the resource child wins",
         "<account><jid>Alice_Example@example.test/desk</jid><resource>laptop</resource></account>",
         "alice_example@example.test/laptop|laptop||00110000|:5222|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"a resource in the address alone gives way to the default",
         "<account><jid>alice_example@example.test/desk</jid></account>",
         "alice_example@example.test/Drovane|Drovane||00110000|:5222|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"port not a number", "<account><manual-host>h</manual-host><manual-port>abc</manual-port></account>",
         "|Drovane||00110000|h:5222|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"port 0", "<account><manual-port>0</manual-port></account>", defaults.c_str()},
        {"port 70000", "<account><manual-port>70000</manual-port></account>", defaults.c_str()},
        {"port -1", "<account><manual-port>-1</manual-port></account>", defaults.c_str()},
        {"port 1", "<account><manual-port>1</manual-port></account>",
         "|Drovane||00110000|:1|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"port 65535", "<account><manual-port>65535</manual-port></account>",
         "|Drovane||00110000|:65535|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"a legacy plain Base64 password", "<account><password>5a+G56CB</password></account>",
         "|Drovane|密码|00110000|:5222|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"legacy Base64 with foreign characters and a zero byte",
         "<account><password>5a+G56CB LXB3\nAGV4dHJh</password></account>",
         "|Drovane|密码-pw|00110000|:5222|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"legacy Base64 of bytes that are no UTF-8 reads empty",
         "<account><password>/w==</password><manual-port>5333</manual-port></account>",
         "|Drovane||00110000|:5333|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"a damaged protected password reads empty, the rest intact",
         "<account keepalive='true'><jid>bob_example@example.test</jid><password>dvp1:AAAAdamaged</password>"
         "<manual-port>5223</manual-port></account>",
         "bob_example@example.test/Drovane|Drovane||00111000|:5223|SOCKS5|SOCKS5 :1080  |HTTPS :8080  "},
        {"proxies: an unknown name ignored, a later one of a name wins, ports out of range keep theirs",
         "<account><proxies enabled='true' active='HTTPS'>"
         "<proxy name='FTP'><host>ftp</host><port>21</port></proxy>"
         "<proxy name='HTTPS'><host>first</host><port>3128</port></proxy>"
         "<proxy name='SOCKS5'><host>s</host><port>0</port><user>u</user></proxy>"
         "<proxy name='HTTPS'><host>second</host><port>99999</port><user>w</user></proxy>"
         "</proxies></account>",
         "|Drovane||00110001|:5222|HTTPS|SOCKS5 s:1080 u |HTTPS second:3128 w "},
        {"an unknown active name is kept", "<account><proxies enabled='true' active='socks5'/></account>",
         "|Drovane||00110001|:5222|socks5|SOCKS5 :1080  |HTTPS :8080  "},
        {"an empty active name is kept", "<account><proxies active=''/></account>",
         "|Drovane||00110000|:5222||SOCKS5 :1080  |HTTPS :8080  "},
        {"a legacy proxy password",
         "<account><proxies><proxy name='SOCKS5'><pass>c29ja3Nwdw==</pass></proxy></proxies></account>",
         "|Drovane||00110000|:5222|SOCKS5|SOCKS5 :1080  sockspw|HTTPS :8080  "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const AccountInfo first = Read(row.xml);
        EXPECT_EQ(Shape(first), row.shape);
        const std::string written = Write(first);
        const AccountInfo again = Read(written);
        // Compared with the first record and not with the row's text: what was repaired while
        // reading, such as a port of 70000, must stay the same from then on.
        EXPECT_EQ(Shape(again), Shape(first)) << written;
        for (const QString& secret : {first.password, first.proxies.entries[0].pass, first.proxies.entries[1].pass}) {
            // An empty string is found in any text, so the searches below would fail for a
            // password that is not there.
            if (secret.isEmpty())
                continue;
            EXPECT_FALSE(Has(written, Str(secret))) << written;
            // Base64 hides nothing, so finding the encoded form in the file would be as bad as
            // finding the clear one.
            EXPECT_FALSE(Has(written, secret.toUtf8().toBase64().toStdString())) << written;
        }
        // Nothing of an older file's plain form survives a write.
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QByteArray::fromStdString(written)));
        const QDomElement password = ChildOf(document, "password");
        // The element is there exactly when the password is not empty. A damaged password reads as
        // empty, so it disappears from the file with the next write.
        EXPECT_EQ(password.isNull(), first.password.isEmpty());
        if (!password.isNull()) {
            // rfind with position 0 looks only at the start, so this tests for the prefix.
            EXPECT_TRUE(Str(password.text()).rfind("dvp1:", 0) == 0) << written;
        }
    }
}

// "密码" reads back equal and is in the written element only in the
// protected form; an empty account password writes no element, an empty
// proxy password an empty "pass"; another user's key reads empty, logged
// without the value.
TEST(AccountInfoRecord, PasswordsProtectedAndUnreadableOnesEmpty)
{
    UseKey();
    AccountInfo account;
    account.setAddress(Jid(QStringLiteral("alice_example@example.test")));
    account.password = Q("密码");
    // The first entry is SOCKS5; HTTPS stays without a password, to compare the two cases in one
    // file.
    account.proxies.entries[0].pass = Q("代理-pw");
    const std::string written = Write(account);
    for (const char* clear : {"密码", "代理-pw"}) {
        EXPECT_FALSE(Has(written, clear)) << written;
        EXPECT_FALSE(Has(written, QByteArray(clear).toBase64().toStdString())) << written;
    }
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray::fromStdString(written)));
    // Kept for the end of the test, where the log must not contain it.
    const std::string stored = Str(ChildOf(document, "password").text());
    EXPECT_EQ(stored.rfind("dvp1:", 0), 0u) << written;
    EXPECT_TRUE(Str(ChildOf(document, "proxies", "proxy").firstChildElement(QStringLiteral("pass")).text())
                    .rfind("dvp1:", 0) == 0)
        << written;
    const AccountInfo back = Read(written);
    EXPECT_EQ(back.password, Q("密码"));
    EXPECT_EQ(back.proxies.entries[0].pass, Q("代理-pw"));
    // The HTTPS entry's empty password is an empty child, still written.
    const QDomElement https = ChildOf(document, "proxies", "proxy").nextSiblingElement(QStringLiteral("proxy"));
    // Checked separately, because text() is empty for a missing element too and could not tell the
    // two apart.
    ASSERT_FALSE(https.firstChildElement(QStringLiteral("pass")).isNull()) << written;
    EXPECT_TRUE(https.firstChildElement(QStringLiteral("pass")).text().isEmpty());

    AccountInfo empty = back;
    empty.password.clear();
    QDomDocument withoutPassword;
    // Built by hand instead of through Write(), since the check needs the elements and not their
    // text.
    withoutPassword.appendChild(empty.toElement(withoutPassword, QStringLiteral("account")));
    EXPECT_TRUE(ChildOf(withoutPassword, "password").isNull());
    EXPECT_TRUE(Read(Str(withoutPassword.toString())).password.isEmpty());

    // The same file under another key: passwords empty, the rest intact,
    // and the log names the key, never the value.
    UseKey(true);
    ChatTest::LogCapture log;
    const AccountInfo foreign = Read(written);
    // The key is put back right after the one read that needs the other, so nothing later in the
    // process runs under it.
    UseKey();
    EXPECT_TRUE(foreign.password.isEmpty());
    EXPECT_TRUE(foreign.proxies.entries[0].pass.isEmpty());
    EXPECT_EQ(Str(foreign.jid().toString(false)), "alice_example@example.test");
    EXPECT_TRUE(log.contains("a stored password cannot be unprotected")) << log.text();
    EXPECT_TRUE(log.contains("a stored pass cannot be unprotected")) << log.text();
    EXPECT_FALSE(log.contains(stored)) << log.text();
    // Position 5 is just past "dvp1:", so this looks for the first twelve characters of the
    // protected value itself and catches a log line that shortens it or leaves out the prefix.
    EXPECT_FALSE(log.contains(stored.substr(5, 12))) << log.text();
}

// The accounts file of an older version: its plain passwords read, and the
// next write holds them protected only.
TEST(AccountInfoRecord, LegacyFileWrittenProtectedNextTime)
{
    UseKey();
    const AccountsFile::Content content = AccountsFile::parse(
        "<accounts last='bob_example@example.test'><account><jid>bob_example@example.test</jid>"
        "<password>Ym9iLXN0b3JlZC1wdw==</password></account></accounts>");
    ASSERT_TRUE(content.error.isEmpty()) << Str(content.error);
    ASSERT_EQ(content.accounts.size(), 1u);
    EXPECT_EQ(content.accounts[0]->password, QStringLiteral("bob-stored-pw"));
    // write() is given bare pointers; the accounts remain owned by content, which has to live at
    // least until the call is over.
    const QByteArray written = AccountsFile::write({content.accounts[0].get()}, content.last);
    // Searched without the closing "==", so the encoded password is found even where the padding
    // was changed or dropped.
    EXPECT_FALSE(written.contains("Ym9iLXN0b3JlZC1wdw")) << written.toStdString();
    EXPECT_FALSE(written.contains("bob-stored-pw")) << written.toStdString();
    EXPECT_TRUE(written.contains("<password>dvp1:")) << written.toStdString();
    // Reading the new file under the same key shows that the password was converted and not merely
    // removed.
    const AccountsFile::Content back = AccountsFile::parse(written);
    ASSERT_EQ(back.accounts.size(), 1u);
    EXPECT_EQ(back.accounts[0]->password, QStringLiteral("bob-stored-pw"));
}

// activeProxy only while proxies are on, currentProxy regardless; each
// account's transport by its active proxy: plain without one, off, or for a
// name of neither entry.
TEST(AccountInfoRecord, ActiveProxyAndTransports)
{
    UseKey();
    const AccountInfo off = Read("<account><proxies enabled='false' active='HTTPS'/></account>");
    EXPECT_EQ(off.proxies.activeProxy(), nullptr);
    ASSERT_NE(off.proxies.currentProxy(), nullptr);
    EXPECT_EQ(off.proxies.currentProxy()->name, QStringLiteral("HTTPS"));
    // The element lists no proxies, so the entry and its port 8080 are the built-in ones; the
    // active name alone is enough to find it.
    EXPECT_EQ(off.proxies.currentProxy()->port, 8080);

    struct Row
    {
        const char* label;
        const char* xml;
        const char* kind;
    } const rows[] = {
        {"no proxies element", "<account/>", "plain"},
        {"proxies off", "<account><proxies enabled='false' active='SOCKS5'/></account>", "plain"},
        {"an unknown active name", "<account><proxies enabled='true' active='Tor'/></account>", "plain"},
        {"SOCKS5", "<account><proxies enabled='true' active='SOCKS5'/></account>", "socks5"},
        {"HTTPS", "<account><proxies enabled='true' active='HTTPS'/></account>", "https"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const AccountInfo account = Read(row.xml);
        // The socket belongs to the caller, hence the unique_ptr. A null proxy is a valid argument
        // and asks for a direct connection, which is how the first three rows become "plain".
        std::unique_ptr<ISocket> socket(createSocket(account.proxies.activeProxy()));
        ASSERT_NE(socket, nullptr);
        // The two proxy classes are asked about first, so "plain" is given only to an object that
        // is neither of them, whatever the classes inherit from each other.
        const std::string kind = dynamic_cast<Socks5Proxy*>(socket.get())  ? "socks5"
                                 : dynamic_cast<HttpsProxy*>(socket.get()) ? "https"
                                 : dynamic_cast<PureSocket*>(socket.get()) ? "plain"
                                                                           : "other";
        EXPECT_EQ(kind, row.kind);
    }
    // Passed straight to createSocket(), past the lookup by name in activeProxy(): the function
    // itself has to fall back to a plain socket for a type it does not know.
    ProxyInfo foreign;
    foreign.name = QStringLiteral("FTP");
    std::unique_ptr<ISocket> socket(createSocket(&foreign));
    EXPECT_NE(dynamic_cast<PureSocket*>(socket.get()), nullptr);
}

// The address and the resource as the login pane and the dialog set them:
// an empty resource stays empty, one that does not prepare is refused.
TEST(AccountInfoRecord, AddressAndResource)
{
    AccountInfo account;
    // setAddress() takes only the part before the slash; the resource remains the record's own,
    // here still the default.
    account.setAddress(Jid(QStringLiteral("carol_example@example.test/ignored")));
    EXPECT_EQ(Str(account.jid().toString(true)), "carol_example@example.test/Drovane");
    // An empty resource is a valid choice in memory, unlike one that cannot be prepared, so the
    // call succeeds and the address loses its last part.
    EXPECT_TRUE(account.setResource(QString()));
    EXPECT_TRUE(account.resource().isEmpty());
    EXPECT_EQ(Str(account.jid().toString(true)), "carol_example@example.test");
    EXPECT_TRUE(account.setResource(QStringLiteral("desk")));
    EXPECT_FALSE(account.setResource(QString(QChar(0x0627)) + QStringLiteral("1")));  // mixed bidi: refused
    // A refused value changes nothing: the earlier "desk" is still in both the resource and the
    // address.
    EXPECT_EQ(account.resource(), QStringLiteral("desk"));
    EXPECT_EQ(Str(account.jid().toString(true)), "carol_example@example.test/desk");
    // Written empty, read as the default.
    EXPECT_TRUE(account.setResource(QString()));
    EXPECT_EQ(Read(Write(account)).resource(), QStringLiteral("Drovane"));
}

} // namespace AccountInfo_test
