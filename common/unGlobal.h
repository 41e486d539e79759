// Program-wide state and the stored form of the connection settings.
#pragma once

#include <functional>
#include <string>

namespace ulv {

// How far the connection has come: empty, ConnectingStatus, then "OK".
extern std::string ConnStatus;
extern const char *const ConnectingStatus; // "系统正在连接数据库，请稍候..."
extern const char *const ConnectedStatus;  // "OK"

extern const char *const SettingsParentKey; // SOFTWARE\Brenquist
extern const char *const SettingsKey;       // SOFTWARE\Brenquist\Lib

// Login value (code page 936 bytes) to its digit form, four digits a byte.
std::string EncodeStr(const std::string &text);
// Digit form back to bytes. Input whose length is not a multiple of four
// gives the empty text; a non-digit raises EConvertError.
std::string DecodeStr(const std::string &digits);

// Receives each setting as soon as it has been read, before the next read,
// so that a failing later value leaves the earlier ones in use.
struct ConnSettingsSink {
    std::function<void(const std::string &)> alias;
    std::function<void(const std::string &)> userName;
    std::function<void(const std::string &)> password;
};

// Reads the settings key of HKEY_LOCAL_MACHINE. False, with nothing read
// and nothing created, when the key does not exist.
bool ReadConnSettings(const ConnSettingsSink &sink);

// Writes the three values, trimmed, the login ones in digit form, creating
// the keys when missing. False when the settings key could not be opened
// for writing (nothing written). A login text that code page 936 cannot
// represent raises EConvertError before anything is touched.
bool WriteConnSettings(const std::string &alias, const std::string &userName,
                       const std::string &password);

} // namespace ulv
