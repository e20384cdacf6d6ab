/*
 * Keeps a tree of class registrations in memory, with backslash-separated keys that hold an
 * optional default text and named texts, and moves it to and from an INI file. The constructor
 * only stores the path, so Load must run before lookups can see the file, and edits stay in memory
 * until Save. Load, CreateKey and SetValue validate first and then add keys through
 * createWithParents, so a stored key has its ancestors stored too. FindInprocServer follows two
 * default values through this tree, from a ProgID to a library path.
 */
#include "SheetClassRegistry.h"

#include <algorithm>

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "ELEnvir.h"

namespace sheetapp {
namespace {

// Entry name that stands for a key's default value in the file; validName refuses it, so a named
// value can't collide with it.
constexpr char DEFAULT_ENTRY[] = "@";

QString groupOf(const std::string& key)
{
    QString group = QString::fromStdString(key);
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group;
}

bool hasControl(const std::string& text)
{
    // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and count as control
    // characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

// Ranks the backslash below every other character, so a key is followed at once by its whole
// subtree. In plain byte order "A.1" would fall between "A" and "A\B", because "." is less than
// "\"; here the order is "A", "A\B", "A.1". DeleteTree depends on this.
bool ClassRegistry::KeyOrder::operator()(const std::string& a, const std::string& b) const
{
    const auto rank = [](char c) { return c == '\\' ? 0 : static_cast<unsigned char>(c) + 1; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return rank(a[i]) < rank(b[i]);
    return a.size() < b.size();
}

ClassRegistry::ClassRegistry(std::string file) : m_file(std::move(file)) {}

std::string ClassRegistry::DefaultFile()
{
    const QString registry = QString::fromStdWString(ELEnvir::RegistryFile());
    const QString file = QFileInfo(registry).absolutePath() + QLatin1Char('/') + QString::fromLatin1(CLASSES_FILE);
    return file.toStdString();
}

// No segment may be empty. A "/" is refused because groupOf turns "\" into "/", so "a/b" and "a\b"
// would share one entry in the file.
bool ClassRegistry::validKey(const std::string& key)
{
    if (key.empty() || key.front() == '\\' || key.back() == '\\' || key.find("\\\\") != std::string::npos)
        return false;
    return key.find('/') == std::string::npos && !hasControl(key);
}

bool ClassRegistry::validName(const std::string& name)
{
    return name != DEFAULT_ENTRY && name.find_first_of("/\\") == std::string::npos && !hasControl(name);
}

bool ClassRegistry::validValue(const std::string& value)
{
    return value.find_first_of("\r\n") == std::string::npos && value.find('\0') == std::string::npos;
}

// A missing file counts as an empty registry and succeeds. Any failure leaves the registry empty,
// never half loaded.
bool ClassRegistry::Load(std::string* error)
{
    m_keys.clear();
    const QString path = QString::fromStdString(m_file);
    if (!QFileInfo::exists(path))
        return true;
    if (!QFileInfo(path).isReadable()) {
        *error = "cannot read " + m_file;
        return false;
    }
    QSettings store(path, QSettings::IniFormat);
    store.setIniCodec("UTF-8");
    if (store.status() != QSettings::NoError) {
        *error = m_file + " is not a registration file";
        return false;
    }
    // The last slash splits key from name: "A/B/@" gives key "A\B" and name "@". An entry outside
    // any group gets an empty key, which validKey rejects.
    for (const QString& entry : store.allKeys()) {
        const int slash = entry.lastIndexOf(QLatin1Char('/'));
        std::string key = slash < 0 ? std::string() : entry.left(slash).toStdString();
        const std::string name = entry.mid(slash + 1).toStdString();
        for (char& c : key)
            if (c == '/')
                c = '\\';
        const QVariant value = store.value(entry);
        const bool isDefault = name == DEFAULT_ENTRY;
        // QSettings reads an unquoted value with commas as a string list, so such a hand-edited
        // line is refused here.
        if (!validKey(key) || (!isDefault && !validName(name))
            || (value.isValid() && value.type() != QVariant::String)) {
            *error = m_file + ": a bad entry \"" + entry.toStdString() + "\"";
            m_keys.clear();
            return false;
        }
        // An invalid variant under "@" is how Save marks a key that has no default value; the key
        // exists, but its default stays unset.
        if (isDefault && !value.isValid()) {
            createWithParents(key);
            continue;
        }
        if (!isDefault && !value.isValid()) {
            *error = m_file + ": a named value without text \"" + entry.toStdString() + "\"";
            m_keys.clear();
            return false;
        }
        const std::string text = value.toString().toStdString();
        if (!validValue(text)) {
            *error = m_file + ": a value with a line break in \"" + entry.toStdString() + "\"";
            m_keys.clear();
            return false;
        }
        createWithParents(key);
        if (isDefault)
            m_keys[key].defaultValue = text;
        else
            m_keys[key].values[name] = text;
    }
    return true;
}

bool ClassRegistry::Save(std::string* error) const
{
    QSettings store(QString::fromStdString(m_file), QSettings::IniFormat);
    store.setIniCodec("UTF-8");
    // Drops the entries already in the file, so deleted keys and values don't survive the save.
    store.clear();
    for (const auto& [key, content] : m_keys) {
        const QString group = groupOf(key) + QLatin1Char('/');
        // Written for each key, even without a default, since an INI group with no entries would
        // be lost.
        store.setValue(group + QLatin1String(DEFAULT_ENTRY),
                       content.defaultValue ? QVariant(QString::fromStdString(*content.defaultValue)) : QVariant());
        for (const auto& [name, value] : content.values)
            store.setValue(group + QString::fromStdString(name), QString::fromStdString(value));
    }
    // QSettings defers writing, so a write failure shows in the status only after this.
    store.sync();
    if (store.status() != QSettings::NoError) {
        *error = "cannot write " + m_file;
        return false;
    }
    return true;
}

// For "A\B\C" adds "A", "A\B" and then the key itself; try_emplace leaves the contents of existing
// keys alone. The key must have passed validKey.
void ClassRegistry::createWithParents(const std::string& key)
{
    for (std::size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1))
        m_keys.try_emplace(key.substr(0, at));
    m_keys.try_emplace(key);
}

bool ClassRegistry::CreateKey(const std::string& key)
{
    if (!validKey(key))
        return false;
    createWithParents(key);
    return true;
}

// An empty name sets the default value. Nothing changes when any argument is refused.
bool ClassRegistry::SetValue(const std::string& key, const std::string& name, const std::string& value)
{
    if (!validKey(key) || (!name.empty() && !validName(name)) || !validValue(value))
        return false;
    createWithParents(key);
    if (name.empty())
        m_keys[key].defaultValue = value;
    else
        m_keys[key].values[name] = value;
    return true;
}

bool ClassRegistry::DeleteTree(const std::string& key)
{
    bool removed = false;
    const std::string below = key + '\\';
    // Starts at the key and stops at the first one outside its subtree; comparing with the
    // trailing backslash keeps "AB" when "A" is deleted.
    for (auto it = m_keys.lower_bound(key); it != m_keys.end();) {
        if (it->first != key && it->first.compare(0, below.size(), below) != 0)
            break;
        it = m_keys.erase(it);
        removed = true;
    }
    return removed;
}

bool ClassRegistry::HasKey(const std::string& key) const
{
    return m_keys.count(key) != 0;
}

// An empty name asks for the default value. A missing key and a key without that value both give
// nullopt.
std::optional<std::string> ClassRegistry::Value(const std::string& key, const std::string& name) const
{
    const auto it = m_keys.find(key);
    if (it == m_keys.end())
        return std::nullopt;
    if (name.empty())
        return it->second.defaultValue;
    const auto value = it->second.values.find(name);
    if (value == it->second.values.end())
        return std::nullopt;
    return value->second;
}

std::vector<ClassRegistry::Row> ClassRegistry::Rows() const
{
    std::vector<Row> rows;
    for (const auto& [key, content] : m_keys) {
        // A key with neither default nor named values still gets a row, flagged false, so it stays
        // visible; one with only named values gets no default row.
        if (content.defaultValue || content.values.empty())
            rows.push_back({key, std::string(), content.defaultValue.has_value(), content.defaultValue.value_or("")});
        for (const auto& [name, value] : content.values)
            rows.push_back({key, name, true, value});
    }
    return rows;
}

// Writes classId and library only on success, and error only on failure.
bool ClassRegistry::FindInprocServer(const std::string& progId, std::string* classId, std::string* library,
                                     std::string* error) const
{
    if (!validKey(progId) || progId.find('\\') != std::string::npos) {
        *error = "\"" + progId + "\" is not a ProgID";
        return false;
    }
    const std::optional<std::string> id = Value(progId + "\\" + CLASSES_CLSID_KEY, "");
    // The id becomes one segment of the next path, so it must be a valid key without a backslash.
    if (!id || id->empty() || !validKey(*id) || id->find('\\') != std::string::npos) {
        *error = "no class registered as \"" + progId + "\" in " + m_file;
        return false;
    }
    const std::optional<std::string> path =
        Value(std::string(CLASSES_CLSID_KEY) + "\\" + *id + "\\InprocServer32", "");
    if (!path || path->empty()) {
        *error = "class " + *id + " of \"" + progId + "\" has no library in " + m_file;
        return false;
    }
    *classId = *id;
    *library = *path;
    return true;
}

} // namespace sheetapp
