// TRegistry as the settings code relies on it, whatever the backend.
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "tests/portable/StoreFixture.h"
#include "tests/support/Outcome.h"

#include <gtest/gtest.h>

namespace {

using namespace ulv;
using ulvtest::ErrorOf;
using ulvtest::ScratchStore;

const std::string Base = "SOFTWARE\\Brenquist\\Test";

// Members are built in the order declared: the scratch store is in place before reg is constructed
// and is removed after reg is gone. The constructor body runs last, when reg can already take its
// root key.
class Registry : public ::testing::Test {
protected:
    Registry() { reg.SetRootKey(RootKey::LocalMachine); }
    ScratchStore store;
    TRegistry reg;
};

TEST_F(Registry, CreateKeyCreatesMissingParentsWithoutMakingTheKeyCurrent) {
    const std::string key = Base + "\\A\\B";
    EXPECT_FALSE(reg.KeyExists(Base));
    EXPECT_TRUE(reg.CreateKey(key));
    for (const std::string &k : {std::string("SOFTWARE\\Brenquist"), Base, Base + "\\A", key})
        EXPECT_TRUE(reg.KeyExists(k)) << k;
    // B was made under A only; a key must not turn up under another parent.
    EXPECT_FALSE(reg.KeyExists(Base + "\\B"));
    // A write needs a current key, so this failure proves that CreateKey opened neither the new
    // key nor one of its parents.
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("v", "x"); }), "Failed to set data for 'v'");
    EXPECT_TRUE(reg.CreateKey(key)); // existing key: no error
}

TEST_F(Registry, OpenKeyMakesTheKeyCurrentCreatingItOnlyWhenAsked) {
    const std::string key = Base + "\\New";
    // With false, a missing key is reported by the result alone, and the next check makes sure the
    // attempt did not create it.
    EXPECT_FALSE(reg.OpenKey(key, false));
    EXPECT_FALSE(reg.KeyExists(key));
    ASSERT_TRUE(reg.OpenKey(key, true));
    EXPECT_TRUE(reg.KeyExists(key));
    reg.WriteString("v", "x");
    EXPECT_EQ(reg.ReadString("v"), "x");
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadString("v"), "x");
}

TEST_F(Registry, OpenKeyReadOnlyReadsButDoesNotWrite) {
    EXPECT_FALSE(reg.OpenKeyReadOnly(Base));
    EXPECT_FALSE(reg.KeyExists(Base));
    // Put places the value in the store without going through reg, and the key comes into being
    // with it, so the read-only open below now succeeds.
    store.Put(Base, "v", ulvtest::RegSz, ulvtest::StringData("x"));
    ASSERT_TRUE(reg.OpenKeyReadOnly(Base));
    EXPECT_EQ(reg.ReadString("v"), "x");
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("v", "y"); }), "Failed to set data for 'v'");
    EXPECT_EQ(reg.ReadString("v"), "x");
}

// Reading and writing differ on purpose of the contract: with no key open, a read gives empty text
// even though the value exists under Base, while a write raises. CloseKey brings back the same
// state as never having opened a key.
TEST_F(Registry, WithoutCurrentKeyReadsEmptyAndWriteFails) {
    store.Put(Base, "v", ulvtest::RegSz, ulvtest::StringData("x"));
    EXPECT_EQ(reg.ReadString("v"), "");
    ASSERT_TRUE(reg.OpenKeyReadOnly(Base));
    reg.CloseKey();
    EXPECT_EQ(reg.ReadString("v"), "");
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("v", "y"); }), "Failed to set data for 'v'");
}

// Text ends at the first zero character, or at the end of the data if there is none: "ab\0cd"
// reads as "ab", and so do the four bytes 'a', 0, 'b', 0. Expandable text comes back with its
// %PATH% unexpanded. Without data, the string, dword and binary types read as empty; with data,
// the types that are not a single text raise.
TEST_F(Registry, ReadStringByValueType) {
    struct Case {
        const char *what;
        // A plain number, since the table also uses types 0 and 11, for which it has no named
        // constant.
        uint32_t type;
        std::vector<unsigned char> data;
        std::string result; // or the error
    } cases[] = {
        {"sz", ulvtest::RegSz, ulvtest::StringData("图书 \"x\"\\y"), "图书 \"x\"\\y"},
        {"sz up to zero", ulvtest::RegSz, ulvtest::StringData(std::string("ab\0cd", 5)), "ab"},
        {"sz no zero", ulvtest::RegSz, {'a', 0, 'b', 0}, "ab"},
        {"sz empty", ulvtest::RegSz, {}, ""},
        {"expand", ulvtest::RegExpandSz, ulvtest::StringData("%PATH%;%TEMP%"), "%PATH%;%TEMP%"},
        {"expand no data", ulvtest::RegExpandSz, {}, ""},
        {"dword", ulvtest::RegDword, ulvtest::DwordData(7), "Invalid data type for 'v'"},
        {"dword no data", ulvtest::RegDword, {}, ""},
        {"binary", ulvtest::RegBinary, {0x41, 0}, "Invalid data type for 'v'"},
        {"binary no data", ulvtest::RegBinary, {}, ""},
        {"multi", ulvtest::RegMultiSz, ulvtest::StringData(std::string("a\0b\0", 4)),
         "Invalid data type for 'v'"},
        {"none", 0, {0x41, 0}, "Invalid data type for 'v'"},
        {"qword", 11, std::vector<unsigned char>(8, 1), "Invalid data type for 'v'"},
    };
    for (const Case &c : cases) {
        // A new store and a new registry object for each case, so that no value or open key
        // carries over from the case before.
        ScratchStore fresh;
        fresh.Put(Base, "v", c.type, c.data);
        TRegistry r;
        r.SetRootKey(RootKey::LocalMachine);
        ASSERT_TRUE(r.OpenKeyReadOnly(Base)) << c.what;
        std::string got;
        // Value and error message end up in the same variable, so one comparison covers both kinds
        // of case.
        try {
            got = r.ReadString("v");
        } catch (const ERegistryException &e) {
            got = e.Message();
        }
        EXPECT_EQ(got, c.result) << c.what;
        // Also runs after a read that raised, so it shows that the error leaves the key open and
        // usable.
        EXPECT_EQ(r.ReadString("missing"), "") << c.what;
    }
}

// Several texts look like the syntax of a registry text file (quotes, backslashes, line breaks, a
// bracketed line, a semicolon), and a backend that stored them unescaped would read them back
// changed or damage its neighbours.
TEST_F(Registry, WrittenTextReadsBackExactly) {
    const std::string texts[] = {
        "",
        "plain",
        "图书馆管理系统",
        "\xF0\x9F\x98\x80 emoji",
        "quote \" and backslash \\ and \\\"",
        "two\nlines\r\nand\ttab",
        "; not a comment",
        "[not a key]",
        "\"name\"=\"x\"",
        std::string(5000, 'x'),
    };
    ASSERT_TRUE(reg.OpenKey(Base, true));
    for (const std::string &t : texts) {
        // The same value is overwritten each time, sometimes by a shorter text (18 characters,
        // then 15), so nothing of the previous one may remain.
        reg.WriteString("v", t);
        TRegistry other; // a new object sees what is stored, not a cache
        other.SetRootKey(RootKey::LocalMachine);
        ASSERT_TRUE(other.OpenKeyReadOnly(Base));
        EXPECT_EQ(other.ReadString("v"), t);
    }
}

TEST_F(Registry, NamesCompareWithoutRegardToCase) {
    ASSERT_TRUE(reg.CreateKey(Base + "\\MixedCase"));
    EXPECT_TRUE(reg.KeyExists("software\\BRENQUIST\\test\\mixedcase"));
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\brenquist\\TEST\\MIXEDCASE", false));
    reg.WriteString("OdbcName", "first");
    // Another spelling of the same name replaces the value instead of adding a second one, and the
    // read through a reopened key confirms it.
    reg.WriteString("ODBCNAME", "second");
    EXPECT_EQ(reg.ReadString("odbcname"), "second");
    ASSERT_TRUE(reg.OpenKeyReadOnly(Base + "\\mixedCASE"));
    EXPECT_EQ(reg.ReadString("OdBcNaMe"), "second");
}

// The empty name means the key's default value. Registry text files write that as a bare @, so a
// value really named "@" has to be kept apart from it.
TEST_F(Registry, DefaultValueAndOtherValuesAreDistinct) {
    ASSERT_TRUE(reg.OpenKey(Base, true));
    reg.WriteString("", "default");
    reg.WriteString("@", "at sign");
    EXPECT_EQ(reg.ReadString(""), "default");
    EXPECT_EQ(reg.ReadString("@"), "at sign");
}

// "Lib" is the beginning of "Library" but not a whole path component. A search that compared only
// the start of stored paths would wrongly find it.
TEST_F(Registry, KeyNamesAreNotPrefixes) {
    ASSERT_TRUE(reg.CreateKey(Base + "\\Library"));
    EXPECT_FALSE(reg.KeyExists(Base + "\\Lib"));
    EXPECT_FALSE(reg.OpenKeyReadOnly(Base + "\\Lib"));
}

} // namespace
