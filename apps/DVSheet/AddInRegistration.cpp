/*
 * Adds or removes the add-in's class and type library keys in a classes file. Both operations load
 * the file into a ClassRegistry, change the keys there and save once at the end, so a step that
 * fails earlier returns without saving. Both build the class and library keys with the same
 * helpers, so Unregister looks where Register wrote.
 */
#include "AddInRegistration.h"

#include "DVSheetIds.h"
#include "SheetClassRegistry.h"

using namespace sheetapp;

namespace {

// Joins key levels with a backslash: {"A", "B"} gives A\B. No separator is written while the key
// is still empty.
std::string joined(std::initializer_list<std::string> levels)
{
    std::string key;
    for (const std::string& level : levels) {
        if (!key.empty())
            key += '\\';
        key += level;
    }
    return key;
}

const std::string& classKey()
{
    static const std::string key = joined({CLASSES_CLSID_KEY, DVSheetIds::CONNECT_CLASS_ID});
    return key;
}

const std::string& typeLibraryKey()
{
    static const std::string key = joined({CLASSES_TYPELIB_KEY, DVSheetIds::TYPE_LIBRARY_ID});
    return key;
}

// Cuts at the last slash: /opt/dv/lib.so gives /opt/dv. For /lib.so the slash is at 0 and the cut
// would be empty, so the root is returned.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Removes a key that holds nothing any more.
void removeWhenEmpty(ClassRegistry& classes, const std::string& key)
{
    if (!classes.HasKey(key) || classes.Value(key, ""))
        return;
    // Compares with the backslash included, so for the key Lib a row of Lib\X counts as a child
    // and one of LibX does not.
    for (const ClassRegistry::Row& row : classes.Rows())
        if (row.key != key && row.key.compare(0, key.size() + 1, key + '\\') == 0)
            return;
    // A named value also keeps the key.
    for (const ClassRegistry::Row& row : classes.Rows())
        if (row.key == key && !row.name.empty())
            return;
    classes.DeleteTree(key);
}

ResultCode load(ClassRegistry& classes, std::string* error)
{
    return classes.Load(error) ? RESULT_OK : RESULT_IO_ERROR;
}

} // namespace

namespace AddInRegistration {

ResultCode Register(const std::string& classesFile, const std::string& modulePath, std::string* error)
{
    // The empty test comes first, since the next one reads the first character.
    if (modulePath.empty() || modulePath[0] != '/') {
        *error = "the library's path \"" + modulePath + "\" is not absolute";
        return RESULT_BAD_VALUE;
    }
    ClassRegistry classes(classesFile);
    if (Failed(load(classes, error)))
        return RESULT_IO_ERROR;

    const std::string progId = DVSheetIds::PROG_ID;
    const std::string independent = DVSheetIds::VERSION_INDEPENDENT_PROG_ID;
    const std::string className = DVSheetIds::CONNECT_CLASS_NAME;
    const std::string classId = DVSheetIds::CONNECT_CLASS_ID;
    // The chain stops at the first value refused; ok then stays false through the later chains and
    // nothing is saved.
    bool ok = classes.SetValue(progId, "", className) && classes.SetValue(joined({progId, "CLSID"}), "", classId)
              && classes.SetValue(independent, "", className)
              && classes.SetValue(joined({independent, "CLSID"}), "", classId)
              && classes.SetValue(joined({independent, "CurVer"}), "", progId)
              && classes.CreateKey(CLASSES_CLSID_KEY);
    classes.DeleteTree(classKey());
    ok = ok && classes.SetValue(classKey(), "", className)
         && classes.SetValue(joined({classKey(), "ProgID"}), "", progId)
         && classes.SetValue(joined({classKey(), "VersionIndependentProgID"}), "", independent)
         && classes.CreateKey(joined({classKey(), "Programmable"}))
         && classes.SetValue(joined({classKey(), "InprocServer32"}), "", modulePath)
         && classes.SetValue(joined({classKey(), "InprocServer32"}), "ThreadingModel", DVSheetIds::THREADING_MODEL)
         && classes.SetValue(joined({classKey(), "TypeLib"}), "", DVSheetIds::TYPE_LIBRARY_ID);
    // The type library: its version with the help text, the file, the help folder.
    const std::string version = joined({typeLibraryKey(), DVSheetIds::TYPE_LIBRARY_VERSION});
    // Only this version's subtree is cleared, so values left from an earlier registration go while
    // other versions of the library stay.
    classes.DeleteTree(version);
    ok = ok && classes.SetValue(version, "", DVSheetIds::TYPE_LIBRARY_HELP)
         && classes.SetValue(joined({version, "0", "linux64"}), "", modulePath)
         && classes.SetValue(joined({version, "FLAGS"}), "", "0")
         && classes.SetValue(joined({version, "HELPDIR"}), "", folderOf(modulePath));
    if (!ok) {
        *error = "the library's path \"" + modulePath + "\" cannot be stored";
        return RESULT_BAD_VALUE;
    }
    return classes.Save(error) ? RESULT_OK : RESULT_IO_ERROR;
}

ResultCode Unregister(const std::string& classesFile, std::string* error)
{
    ClassRegistry classes(classesFile);
    if (Failed(load(classes, error)))
        return RESULT_IO_ERROR;
    classes.DeleteTree(DVSheetIds::PROG_ID);
    classes.DeleteTree(DVSheetIds::VERSION_INDEPENDENT_PROG_ID);
    classes.DeleteTree(classKey());
    classes.DeleteTree(joined({typeLibraryKey(), DVSheetIds::TYPE_LIBRARY_VERSION}));
    // Child before parent: the library key stays if another version is under it, and the parent
    // can only turn out empty once the child is gone.
    removeWhenEmpty(classes, typeLibraryKey());
    removeWhenEmpty(classes, CLASSES_TYPELIB_KEY);
    return classes.Save(error) ? RESULT_OK : RESULT_IO_ERROR;
}

} // namespace AddInRegistration
