// Registry access object. On Windows it works on the real registry (32-bit
// view, where the suite's 32-bit programs keep HKEY_LOCAL_MACHINE\SOFTWARE);
// elsewhere HKEY_LOCAL_MACHINE is one text file in registry-export syntax,
// named by ULVANE_HKLM or the build-time default. Its rights are the file's
// and its folder's; a file that cannot be parsed raises ERegistryException
// naming the file and line from every call that reads it, and is never
// rewritten.
//
// Key paths are relative to the root, without a leading backslash, and
// compare without regard to case, as do value names. Text is UTF-8.
#pragma once

#include <memory>
#include <string>

namespace ulv {

// Not named after the Windows handles: <windows.h> defines those as macros.
enum class RootKey { LocalMachine, CurrentUser };

class TRegistry {
public:
    TRegistry();  // full access rights requested, root HKEY_CURRENT_USER
    ~TRegistry(); // closes the current key
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    void SetRootKey(RootKey root);
    RootKey GetRootKey() const;

    // True when the key can be opened for reading; never raises on rights.
    bool KeyExists(const std::string &key);
    // Makes the key current with the widest read rights held.
    bool OpenKeyReadOnly(const std::string &key);
    // Creates the key (and missing parents) without making it current.
    // ERegistryException "Failed to create key %s" on failure.
    bool CreateKey(const std::string &key);
    // Makes the key current with full access, creating it when canCreate.
    // False on failure, never raises on rights.
    bool OpenKey(const std::string &key, bool canCreate);
    // Empty for a missing value, a value without data or no current key.
    // Text up to the first zero character of REG_SZ / REG_EXPAND_SZ, not
    // expanded. ERegistryException "Invalid data type for '%s'" otherwise.
    std::string ReadString(const std::string &name);
    // Stores REG_SZ; ERegistryException "Failed to set data for '%s'".
    void WriteString(const std::string &name, const std::string &value);
    void CloseKey();

    // The CreateKey, OpenKey and WriteString calls between these two reach
    // the store together, in one replacement of the file within one wait,
    // so that a save broken off at any moment leaves all of them or none.
    // CreateKey and OpenKey still answer at once whether the store can be
    // written. Failures keep each call's meaning: the changes before the
    // failing one are stored, it and those after it are not; the error may
    // come from EndUpdate and names the failing key or value. ReadString
    // sees the store as it was until EndUpdate. On Windows each change is
    // stored at once, as the registry has no such grouping.
    void BeginUpdate();
    void EndUpdate();
    // Drops the changes since BeginUpdate that have not reached the store
    // (on Windows every one has).
    void CancelUpdate();

    // Where the machine-wide store lives on this platform (file backend).
    static std::string StorePath();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ulv
