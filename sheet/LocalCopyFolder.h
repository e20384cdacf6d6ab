#pragma once
// The private folder of the local copies: made anew (mode 0700, mkdtemp) at
// each start, so no other user can place a file or a link where a copy goes.
// Every operation works through the folder's descriptor on one file name
// (LocalCopyName::IsSafeFileName), never on a path, so nothing outside the
// folder is ever removed or written. Any thread; the descriptor is constant
// after Create.

#include <string>

class LocalCopyFolder final
{
public:
    LocalCopyFolder() = default;
    // Removes the folder when it is empty and closes it; one with copies in
    // it stays (they are workbooks the user may still have open).
    ~LocalCopyFolder();
    LocalCopyFolder(const LocalCopyFolder&) = delete;
    LocalCopyFolder& operator=(const LocalCopyFolder&) = delete;

    // Makes "<base>/DVSheet-XXXXXX"; base "" is the temporary folder. False,
    // with the reason, when it cannot be made or opened. The folder is locked
    // (flock) while it is open; first the empty folders of ended runs in base
    // go (RemoveStale).
    bool Create(const std::string& base, std::string* error);
    // Removes the empty "DVSheet-XXXXXX" folders of this user in root whose
    // lock no run holds.
    static void RemoveStale(const std::string& root);
    bool IsOpen() const { return m_fd >= 0; }
    // The folder's path (UTF-8), "" before Create.
    const std::string& Path() const { return m_path; }
    // Path() + "/" + the name in UTF-8; "" when the name is not safe.
    std::string PathOf(const std::wstring& name) const;

    // Removes a file (or a link, not followed) of that name in the folder;
    // false when there was none or the name is not safe.
    bool Remove(const std::wstring& name);
    // Creates an empty file of that name (O_EXCL, O_NOFOLLOW, mode 0600), so
    // the name is ours until the copy is saved over it. False, with the
    // reason, when it exists or cannot be made.
    bool Claim(const std::wstring& name, std::string* error);

private:
    int m_fd = -1;
    std::string m_path;
};
