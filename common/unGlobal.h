// Program-wide state and the stored form of the connection settings.
#pragma once

#include "portable/Exceptions.h"

#include <array>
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

// The connection settings as the program uses them: plain text.
struct ConnSettings {
    std::string alias;    // ODBC data source name
    std::string userName; // database login name
    std::string password;
};

// One value of the settings key: its name there, the label messages give it,
// whether it is stored in the digit form, and the member it is read into.
struct ConnSetting {
    const char *valueName;
    const char *label;
    bool digitForm;
    std::string ConnSettings::*member;
};

// Every value, in the order they are read and written; reading and writing
// both walk it, so a value added here is read and written alike.
extern const std::array<ConnSetting, 3> ConnSettingsTable;

// Called after each value has been read into its member, before the next
// read, so that a failing later value leaves the earlier ones in use.
using ConnSettingRead = std::function<void(const ConnSettings &soFar, const ConnSetting &read)>;

// A stored login value that does not decode: the message is the one the
// parameters window reports (the conversion error's, or that it decodes to
// no code page 936 text); ValueName says which value it was, for whoever
// must be told without being shown its characters.
class EStoredLoginError : public EConvertError {
public:
    EStoredLoginError(const std::string &message, const char *valueName, bool notDigits)
        : EConvertError(message), valueName_(valueName), notDigits_(notDigits) {}
    const char *ValueName() const noexcept { return valueName_; }
    // True: not the digit form; false: digits that decode to no text.
    bool NotDigits() const noexcept { return notDigits_; }

private:
    const char *valueName_;
    bool notDigits_;
};

// Reads the settings key of HKEY_LOCAL_MACHINE into `into`, trimmed, the
// login ones decoded (EStoredLoginError when one does not). False, with
// nothing read and nothing created, when the key does not exist.
bool ReadConnSettings(ConnSettings &into, const ConnSettingRead &each = {});

// Writes the values, trimmed, the login ones in digit form, creating the
// keys when missing. False when the settings key could not be opened for
// writing (nothing written). A login text that code page 936 cannot
// represent raises EConvertError before anything is touched.
bool WriteConnSettings(const ConnSettings &values);

} // namespace ulv
