// What only the real registry can show: the 32-bit view that the suite's
// 32-bit programs share, values those programs wrote through the 8-bit
// interface, the code page 936 bytes behind a stored login, and access
// rights set on the keys themselves.
#include "common/unGlobal.h"
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "tests/portable/StoreFixture.h"
#include "tests/support/Outcome.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// <windows.h> turns the root names into macros.
void UseMachineRoot(ulv::TRegistry &reg) {
    // Must stay above the include of <windows.h>; the tests below call this instead of naming the
    // root themselves.
    reg.SetRootKey(ulv::RootKey::LocalMachine);
}

} // namespace

#include <windows.h>

#include <sddl.h>

namespace {

using namespace ulv;
using ulvtest::ErrorOf;
using ulvtest::Received;
using ulvtest::ScratchStore;

const char *const Lib = "SOFTWARE\\Brenquist\\Lib";
const char *const Parent = "SOFTWARE\\Brenquist";

// Widens byte by byte, which is right for ASCII only. The key and value names used here are ASCII.
std::wstring Wide(const std::string &ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// A value as stored, seen through the given view; nullopt when absent.
struct Raw {
    DWORD type;
    std::vector<unsigned char> data;
};
// Goes to the Windows calls directly, not through TRegistry, so the tests see what was really
// stored. The view flag is or-ed into the access rights, as Windows expects it.
std::optional<Raw> RawValue(const std::string &key, const std::string &name, REGSAM view) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_QUERY_VALUE | view, &h) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // A value of more than 4096 bytes would make the query fail and so count as absent.
    Raw r{0, std::vector<unsigned char>(4096)};
    DWORD size = DWORD(r.data.size());
    const LONG rc = RegQueryValueExW(h, Wide(name).c_str(), nullptr, &r.type, r.data.data(), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    // The size went in as the capacity and came back as the bytes used. Without the cut, the data
    // would not compare equal to StringData.
    r.data.resize(size);
    return r;
}

// False means that the key could not be opened, which covers a refusal as well as absence.
bool KeyIn(const std::string &key, REGSAM view) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_QUERY_VALUE | view, &h) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// Removes the named key with all that lies below it, in the 64-bit view. If the parent cannot be
// opened, nothing happens.
void DeleteTree64(const wchar_t *parent, const wchar_t *name) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h) ==
        ERROR_SUCCESS) {
        RegDeleteTreeW(h, name);
        RegCloseKey(h);
    }
}

class WinRegistry : public ::testing::Test {
protected:
    ScratchStore store;
};

TEST_F(WinRegistry, SettingsLiveInThe32BitViewThat32BitProgramsSee) {
    ASSERT_TRUE(WriteConnSettings({"LibODBC", "sa", ""}));
    // A 32-bit program's HKLM\SOFTWARE is Wow6432Node to a 64-bit one.
    const auto alias =
        RawValue("SOFTWARE\\Wow6432Node\\Brenquist\\Lib", "ODBCNAME", KEY_WOW64_64KEY);
    ASSERT_TRUE(alias.has_value());
    EXPECT_EQ(alias->type, DWORD(REG_SZ));
    EXPECT_EQ(alias->data, ulvtest::StringData("LibODBC")); // one terminating zero
    EXPECT_FALSE(KeyIn(Parent, KEY_WOW64_64KEY));
}

TEST_F(WinRegistry, SettingsOfThe64BitViewAreNotOurs) {
    HKEY h;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brenquist\\Lib", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, L"ODBCNAME", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"x64"), 8);
    RegCloseKey(h);
    Received r;
    const bool found = r.Read();
    DeleteTree64(L"SOFTWARE", L"Brenquist");
    EXPECT_FALSE(found);
    EXPECT_FALSE(r.alias.has_value());
}

TEST_F(WinRegistry, WritingCreatesTheParentAndSettingsKeys) {
    ASSERT_FALSE(KeyIn(Parent, KEY_WOW64_32KEY));
    ASSERT_TRUE(WriteConnSettings({"a", "b", "c"}));
    EXPECT_TRUE(KeyIn(Parent, KEY_WOW64_32KEY));
    for (const char *name : {"ODBCNAME", "USERNAME", "PASSWORD"}) {
        const auto v = RawValue(Lib, name, KEY_WOW64_32KEY);
        ASSERT_TRUE(v.has_value()) << name;
        EXPECT_EQ(v->type, DWORD(REG_SZ)) << name;
    }
}

TEST_F(WinRegistry, LoginIsStoredAsTheDigitFormOfItsCodePage936Bytes) {
    ASSERT_TRUE(WriteConnSettings({"图书馆", "张三", "密码"}));
    struct {
        const char *name;
        std::string stored;
    } expected[] = {
        {"ODBCNAME", "图书馆"}, // plain text, stored as Unicode
        {"USERNAME", EncodeStr("\xD5\xC5\xC8\xFD")},
        {"PASSWORD", EncodeStr("\xC3\xDC\xC2\xEB")},
    };
    for (const auto &e : expected) {
        const auto v = RawValue(Lib, e.name, KEY_WOW64_32KEY);
        ASSERT_TRUE(v.has_value()) << e.name;
        EXPECT_EQ(v->data, ulvtest::StringData(e.stored)) << e.name;
    }
}

// The suite's own programs use the 8-bit interface in code page 936; what
// they stored must read the same here.
TEST_F(WinRegistry, ValuesWrittenThroughThe8BitInterfaceReadAsTheSameText) {
    if (GetACP() != 936)
        GTEST_SKIP() << "needs the system code page 936 (under Wine: LC_ALL=zh_CN.GBK)";
    HKEY h;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, Lib, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    auto put = [h](const char *name, DWORD type, const std::string &bytes) {
        RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE *>(bytes.c_str()),
                       DWORD(bytes.size() + 1));
    };
    put("ODBCNAME", REG_EXPAND_SZ, " \xCD\xBC\xCA\xE9\xB9\xDD%TEMP% ");
    put("USERNAME", REG_SZ, EncodeStr("\xB9\xDC\xC0\xED\xD4\xB1"));
    put("PASSWORD", REG_SZ, EncodeStr("p\xC3\xDC"));
    RegCloseKey(h);
    Received r;
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.alias, "图书馆%TEMP%");
    EXPECT_EQ(r.user, "管理员");
    EXPECT_EQ(r.pass, "p密");
}

// Rights are set on our own keys for Everyone. Wine gives every program one
// administrator's token, so the rights of a real standard user (and of the
// default HKLM\SOFTWARE security) are not what is shown here.
class WinRegistryRights : public WinRegistry {
protected:
    void Restrict(const std::string &key, const wchar_t *sddl) {
        SetDacl(key, sddl);
        restricted_.push_back(key);
    }
    // Deepest first; the owner may always rewrite the list.
    void Unrestrict() {
        for (auto it = restricted_.rbegin(); it != restricted_.rend(); ++it)
            SetDacl(*it, L"D:(A;;KA;;;WD)");
        restricted_.clear();
    }
    // Also runs after a failed assertion, and before store is destroyed. After an explicit
    // Unrestrict the list is empty and nothing is done.
    void TearDown() override { Unrestrict(); }

private:
    // Returns void because the ASSERT macros need that. A failed one leaves this function only,
    // and the caller carries on.
    static void SetDacl(const std::string &key, const wchar_t *sddl) {
        HKEY h;
        // WRITE_DAC is all that is asked for, since the owner holds it even when the list grants
        // nothing.
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0,
                                WRITE_DAC | KEY_WOW64_32KEY, &h),
                  ERROR_SUCCESS)
            << key;
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd,
                                                                         nullptr));
        const LONG rc = RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, sd);
        LocalFree(sd);
        RegCloseKey(h);
        ASSERT_EQ(rc, ERROR_SUCCESS) << key;
    }
    std::vector<std::string> restricted_;
};

TEST_F(WinRegistryRights, ReadingTakesTheWidestReadRightsHeld) {
    struct Case {
        const wchar_t *dacl;
        const char *what;
        bool exists;   // KeyExists: query values and enumerate subkeys
        bool readOnly; // OpenKeyReadOnly, and the value then reads
    } cases[] = {
        {L"D:P(A;;KR;;;WD)", "KEY_READ", true, true},
        {L"D:P(A;;0x9;;;WD)", "query and enumerate", true, true},
        {L"D:P(A;;0x1;;;WD)", "query only", false, true},
        {L"D:P(A;;0x8;;;WD)", "enumerate only", false, false},
        {L"D:P", "nothing", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchStore fresh;
        fresh.Put(Lib, "ODBCNAME", ulvtest::RegSz, ulvtest::StringData("alias"));
        Restrict(Lib, c.dacl);
        TRegistry reg;
        UseMachineRoot(reg);
        EXPECT_EQ(reg.KeyExists(Lib), c.exists);
        EXPECT_EQ(reg.OpenKeyReadOnly(Lib), c.readOnly);
        EXPECT_EQ(reg.ReadString("ODBCNAME"), c.readOnly ? "alias" : "");
        EXPECT_FALSE(reg.OpenKey(Lib, false));
        EXPECT_FALSE(reg.OpenKey(Lib, true));
        // A key the user may not probe counts as absent: nothing is read.
        Received r;
        EXPECT_EQ(r.Read(), c.exists);
        EXPECT_EQ(r.alias.has_value(), c.exists);
        Unrestrict();
    }
}

TEST_F(WinRegistryRights, SettingsKeyWithoutWriteRightsTakesNothing) {
    ASSERT_TRUE(WriteConnSettings({"old", "old", "old"}));
    Restrict(Lib, L"D:P(A;;KR;;;WD)");
    EXPECT_FALSE(WriteConnSettings({"new", "new", "new"}));
    Unrestrict();
    Received r;
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.alias, "old");
    EXPECT_EQ(r.user, "old");
}

TEST_F(WinRegistryRights, KeyThatCannotBeCreatedRaisesAndWritesNothing) {
    store.PutKey(Parent);
    Restrict(Parent, L"D:P(A;;KR;;;WD)");
    const std::string error = "Failed to create key SOFTWARE\\Brenquist\\Lib";
    TRegistry reg;
    UseMachineRoot(reg);
    EXPECT_EQ(ErrorOf([&] { reg.CreateKey(Lib); }), error);
    EXPECT_FALSE(reg.OpenKey(Lib, true));
    EXPECT_EQ(ErrorOf([] { WriteConnSettings({"a", "b", "c"}); }), error);
    Unrestrict();
    EXPECT_FALSE(KeyIn(Lib, KEY_WOW64_32KEY));
}

} // namespace
