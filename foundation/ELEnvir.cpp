/*
 * Looks up settings in the process environment and in an INI file, and finds the program's folder.
 * The environment getters build on one another: GetFirstEnvirItem takes its item from
 * GetEnvirList, which splits the value from GetEnvirString, which falls back on
 * GetEnvirFromRegistry. Reads and writes of the environment share one mutex. GetRegistryString
 * does not touch the environment and opens the INI file anew at each call.
 */
#include "ELEnvir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include <unistd.h>

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "CodePage.h"
#include "ELException.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "ELEnvir";

// A registry value was read into a 2,048-byte buffer: 1,023 characters and the terminator.
constexpr int REGISTRY_VALUE_MAX = 1023;

// getenv and setenv race when called at once; ours take turns.
std::mutex g_environmentMutex;

// Copies the value while the lock is held, since a later setenv may invalidate the pointer from
// getenv. An empty name counts as missing; a variable that is set but empty gives an empty string,
// not nullopt.
std::optional<std::string> readEnvironment(const std::wstring& name)
{
    const std::string key = CodePage::WideToUTF8(name);
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    const char* value = key.empty() ? nullptr : std::getenv(key.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::wstring executableFolder()
{
    std::error_code ec;
    // The link names the running executable, whatever the working directory is.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        return CodePage::UTF8ToWide(exe.parent_path().string());
    // No /proc: the best remaining guess is where the program was started.
    return CodePage::UTF8ToWide(std::filesystem::current_path(ec).string());
}

// The text of a stored value: a list the INI syntax split at its commas is
// joined again; raw bytes count up to their first zero.
QString storedText(const QVariant& value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    if (value.type() == QVariant::ByteArray) {
        const QByteArray bytes = value.toByteArray();
        const int zero = bytes.indexOf('\0');
        return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    }
    return value.toString();
}

} // namespace

bool ELEnvir::GetAppDir(std::wstring& dir)
{
    // A static local is initialised once, even when several threads make the first call together.
    static const std::wstring appDir = executableFolder();
    dir = appDir;
    return true;
}

bool ELEnvir::GetEnvirString(const std::wstring& name, std::wstring& value)
{
    try {
        const std::optional<std::string> found = readEnvironment(name);
        // A variable set to an empty text goes on to GetEnvirFromRegistry, which accepts it, so
        // the result is then true with an empty value.
        if (found && !found->empty()) {
            value = CodePage::UTF8ToWide(*found);
            return true;
        }
        return GetEnvirFromRegistry(name, value);
    } catch (const std::bad_alloc&) {
        throw ELException("ELEnvir", "GetEnvirString(const string &strVar, string &strContent)", "", 6,
                          "Out of memory!");
    }
}

bool ELEnvir::GetEnvirList(const std::wstring& name, std::vector<std::wstring>& items)
{
    std::wstring value;
    if (!GetEnvirString(name, value))
        return false;
    std::size_t start = 0;
    // For "a;;b;" the loop adds "a", an empty item and "b"; start is then 5, the length of the
    // text, so nothing is added after the loop.
    for (std::size_t sep = value.find(L';'); sep != std::wstring::npos; sep = value.find(L';', start)) {
        items.push_back(value.substr(start, sep - start));
        start = sep + 1;
    }
    if (start < value.size())
        items.push_back(value.substr(start));
    return true;
}

bool ELEnvir::GetFirstEnvirItem(const std::wstring& name, std::wstring& item)
{
    std::vector<std::wstring> items;
    const bool found = GetEnvirList(name, items);
    // A variable that is set but empty gives true with no items, and `item` keeps its old value;
    // true alone does not promise an item.
    if (!items.empty())
        item = items.front();
    return found;
}

bool ELEnvir::GetEnvirFromRegistry(const std::wstring& name, std::wstring& value)
{
    const std::optional<std::string> found = readEnvironment(name);
    if (!found) {
        // The lookup yields no error code of its own, so the line carries a fixed ENOENT.
        ELLOG_ERROR("Get Environment from registry failed error code is " << ENOENT << "!");
        return false;
    }
    value = CodePage::UTF8ToWide(*found);
    return true;
}

bool ELEnvir::GetRegistryString(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& value)
{
    const QString file = QString::fromStdWString(RegistryFile());
    const QFileInfo info(file);
    // QSettings takes a missing file for an empty store without an error, so the file is checked
    // first.
    if (!info.isFile() || !info.isReadable()) {
        ELLOG_ERROR("Could not open Environment registry key!");
        return false;
    }
    QSettings store(file, QSettings::IniFormat);
    // Must come before the first read; without a codec Qt would take non-ASCII bytes in the file
    // for Latin-1.
    store.setIniCodec("UTF-8");
    QString group = QString::fromStdWString(keyPath);
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    store.beginGroup(group);
    // beginGroup accepts a group that does not exist, so one with neither keys nor subgroups is
    // reported as a missing key.
    if (store.status() != QSettings::NoError || (store.childKeys().isEmpty() && store.childGroups().isEmpty())) {
        ELLOG_ERROR("Could not open Environment registry key!");
        return false;
    }
    const QString key = QString::fromStdWString(valueName);
    if (!store.contains(key)) {
        ELLOG_ERROR("Get Environment from registry failed error code is " << ENOENT << "!");
        return false;
    }
    const QString text = storedText(store.value(key));
    // The size counts UTF-16 units: 1,023 pass and 1,024 are refused. `value` is assigned only
    // after this check, so a failed call leaves it as it was.
    if (text.size() > REGISTRY_VALUE_MAX) {
        ELLOG_ERROR("Get Environment from registry failed error code is " << ERANGE << "!");
        return false;
    }
    value = text.toStdWString();
    return true;
}

bool ELEnvir::SetEnvirString(const std::wstring& name, const std::wstring& value)
{
    const std::string key = CodePage::WideToUTF8(name);
    const std::string text = CodePage::WideToUTF8(value);
    int rc;
    {
        std::lock_guard<std::mutex> lock(g_environmentMutex);
        // The last argument makes setenv replace an existing value. An empty name skips the call
        // and joins the failure path below, where the log line is written after the lock is
        // released.
        rc = key.empty() ? -1 : ::setenv(key.c_str(), text.c_str(), 1);
    }
    if (rc != 0) {
        ELLOG_ERROR("Could not write the registry key!");
        return false;
    }
    return true;
}

bool ELEnvir::SetEnvirString(const std::string& name, const std::string& value)
{
    return SetEnvirString(CodePage::GBKToWide(name), CodePage::GBKToWide(value));
}

std::wstring ELEnvir::RegistryFile()
{
    // GenericConfigLocation does not include the application's name, so the path does not depend
    // on the names set in Qt.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = folder + QStringLiteral("/Drovane/registry.ini");
    return file.toStdWString();
}
