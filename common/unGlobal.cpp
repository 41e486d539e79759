#include "common/unGlobal.h"

#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "portable/Text.h"

namespace ulv {

std::string ConnStatus;
const char *const ConnectingStatus = "系统正在连接数据库，请稍候...";
const char *const ConnectedStatus = "OK";
const char *const SettingsParentKey = "SOFTWARE\\Brenquist";
const char *const SettingsKey = "SOFTWARE\\Brenquist\\Lib";

namespace {

// The digit alphabet is "5678": group value g is written as the digit 5 + g.
// Decoding takes any digit d as d - 5, so the six digits outside the
// alphabet still give a value; the block keeps its low 8 bits.
constexpr char DigitBase = '5';

std::string DecodeLogin(const std::string &stored, const ConnSetting &setting) {
    // The 8-bit interface would hand over unrepresentable characters as '?',
    // which then fails as a non-digit.
    std::string bytes;
    try {
        bytes = DecodeStr(Utf8ToCp936Lossy(Trim(stored)));
    } catch (const EConvertError &e) {
        throw EStoredLoginError(e.Message(), setting.valueName, true);
    }
    // Bytes that are no text cannot reach the engine as they are; a login
    // quietly altered would be refused with no hint why.
    std::string text;
    if (!TryCp936ToUtf8(bytes, text))
        throw EStoredLoginError(std::string("存储的【") + setting.label +
                                    "】解码后不是代码页936（GBK）文本，请重新设置",
                                setting.valueName, false);
    return text;
}

std::string EncodeLogin(const std::string &text, const char *fieldName) {
    std::string bytes;
    if (!TryUtf8ToCp936(Trim(text), bytes))
        throw EConvertError(std::string("【") + fieldName +
                            "】中有代码页936（GBK）不能表示的字符，参数未保存");
    return EncodeStr(bytes);
}

} // namespace

std::string EncodeStr(const std::string &text) {
    std::string out;
    out.reserve(text.size() * 4);
    for (unsigned char b : text) {
        out += static_cast<char>(DigitBase + b / 64);
        out += static_cast<char>(DigitBase + b % 64 / 16);
        out += static_cast<char>(DigitBase + b % 16 / 4);
        out += static_cast<char>(DigitBase + b % 4);
    }
    return out;
}

std::string DecodeStr(const std::string &digits) {
    if (digits.size() % 4 != 0)
        return std::string();
    std::string out;
    out.reserve(digits.size() / 4);
    for (size_t i = 0; i < digits.size(); i += 4) {
        int v = 0;
        for (size_t k = i; k < i + 4; ++k) {
            const char c = digits[k];
            if (c < '0' || c > '9') {
                // StrToInt raises for it, naming the byte as text: a Chinese
                // character whole, as the operator typed it.
                std::string shown(1, c);
                if (static_cast<unsigned char>(c) >= 0x80 &&
                    !TryCp936ToUtf8(std::string(1, c), shown) && // a lead byte
                    !(k + 1 < digits.size() && TryCp936ToUtf8(digits.substr(k, 2), shown)))
                    shown = Cp936ToUtf8(std::string(1, c));
                StrToInt(shown);
            }
            v = v * 4 + (c - DigitBase);
        }
        out += static_cast<char>(static_cast<unsigned>(v) & 0xFFu);
    }
    return out;
}

const std::array<ConnSetting, 3> ConnSettingsTable = {{
    {"ODBCNAME", "ODBC名称", false, &ConnSettings::alias},
    {"USERNAME", "登录标识号", true, &ConnSettings::userName},
    {"PASSWORD", "密码", true, &ConnSettings::password},
}};

bool ReadConnSettings(ConnSettings &into, const ConnSettingRead &each) {
    TRegistry reg;
    reg.SetRootKey(RootKey::LocalMachine);
    if (!reg.KeyExists(SettingsKey))
        return false;
    reg.OpenKeyReadOnly(SettingsKey);
    for (const ConnSetting &setting : ConnSettingsTable) {
        const std::string stored = reg.ReadString(setting.valueName);
        into.*setting.member = setting.digitForm ? DecodeLogin(stored, setting) : Trim(stored);
        if (each)
            each(into, setting);
    }
    reg.CloseKey();
    return true;
}

bool WriteConnSettings(const ConnSettings &values) {
    std::array<std::string, ConnSettingsTable.size()> stored;
    for (size_t i = 0; i < stored.size(); ++i) {
        const ConnSetting &setting = ConnSettingsTable[i];
        const std::string &value = values.*setting.member;
        stored[i] = setting.digitForm ? EncodeLogin(value, setting.label) : Trim(value);
    }

    TRegistry reg;
    reg.SetRootKey(RootKey::LocalMachine);
    // One replacement of the store, keys and values, within one wait: a save
    // cut off halfway must not leave a new data source with the old login,
    // nor a refused one the keys it created.
    reg.BeginUpdate();
    if (!reg.KeyExists(SettingsParentKey))
        reg.CreateKey(SettingsParentKey);
    if (!reg.KeyExists(SettingsKey))
        reg.CreateKey(SettingsKey);
    const bool opened = reg.OpenKey(SettingsKey, true);
    if (opened) {
        for (size_t i = 0; i < stored.size(); ++i)
            reg.WriteString(ConnSettingsTable[i].valueName, stored[i]);
        reg.EndUpdate();
    } else {
        reg.CancelUpdate();
    }
    reg.CloseKey();
    return opened;
}

} // namespace ulv
