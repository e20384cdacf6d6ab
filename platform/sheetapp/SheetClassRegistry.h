#pragma once
// The classes registration file: what an add-in's own registration writes
// (its ProgIDs, its class id with the library's path, its type library) and
// what the host reads to find the library of a ProgID. A tree of keys named
// by paths with "\" between levels; each key may hold a default value and
// named string values. The file is "classes.ini" beside the platform's
// registry file, in Qt's INI form: a key is a group, its default value the
// entry "@" (the invalid value when the key holds none), a named value an
// entry of its name. Value type; one thread at a time per object.
//
//   ClassRegistry classes(ClassRegistry::DefaultFile());
//   if (!classes.Load(&error)) ...
//   classes.DeleteTree("CLSID\\{...}");
//   classes.SetValue("CLSID\\{...}\\InprocServer32", "", path);
//   if (!classes.Save(&error)) ...

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sheetapp {

constexpr const char* CLASSES_FILE = "classes.ini";
constexpr const char* CLASSES_CLSID_KEY = "CLSID";
constexpr const char* CLASSES_TYPELIB_KEY = "TypeLib";

class ClassRegistry final
{
public:
    // One value (name empty: the default value) or a key without a default
    // value (hasValue false), in key order: what tests compare.
    struct Row {
        std::string key;
        std::string name;
        bool hasValue = false;
        std::string value;
        bool operator==(const Row& o) const
        {
            return key == o.key && name == o.name && hasValue == o.hasValue && value == o.value;
        }
    };

    explicit ClassRegistry(std::string file);

    // "<user config folder>/Drovane/classes.ini".
    static std::string DefaultFile();

    // A missing file is an empty registry. False with the reason for a file
    // that cannot be read or a key or value that breaks the rules below.
    bool Load(std::string* error);
    // Writes every key (atomically); false with the reason.
    bool Save(std::string* error) const;

    // Key paths: non-empty levels without "/" or control characters, parted
    // by single "\"; names and values: no line breaks, names no "/" or "\".
    // Writing a key creates its parents. False for a path or name that breaks these.
    bool CreateKey(const std::string& key);
    bool SetValue(const std::string& key, const std::string& name, const std::string& value);
    // The key and every key below it; true when something went.
    bool DeleteTree(const std::string& key);

    bool HasKey(const std::string& key) const;
    std::optional<std::string> Value(const std::string& key, const std::string& name) const;
    // Keys level by level ("A", "A\\B", "A.1"), each key's values by name.
    std::vector<Row> Rows() const;
    const std::string& File() const { return m_file; }

    // The library of a ProgID: ProgID\CLSID's class id, then that class's
    // InprocServer32. False with the reason when a step finds nothing.
    bool FindInprocServer(const std::string& progId, std::string* classId, std::string* library,
                          std::string* error) const;

private:
    struct Key {
        std::optional<std::string> defaultValue;
        std::map<std::string, std::string> values;
    };
    static bool validKey(const std::string& key);
    static bool validName(const std::string& name);
    static bool validValue(const std::string& value);
    void createWithParents(const std::string& key);

    // Level by level: a key's subkeys follow it, before its later siblings.
    struct KeyOrder {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    std::string m_file;
    std::map<std::string, Key, KeyOrder> m_keys;
};

} // namespace sheetapp
