/*
 * Pins down how connection settings are encoded, stored and read back. The first tests call the
 * conversion functions directly: text to code page 936, then bytes to digits with EncodeStr and
 * back with DecodeStr. The StoredSettings tests then put raw values into a scratch store, or save
 * them with WriteConnSettings, and read them through Received, which records what was handed over
 * before reading ended. Several tests compare store snapshots to show that a read or a refused
 * save left no trace.
 */
#include "common/unGlobal.h"
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "portable/Text.h"
#include "tests/portable/StoreFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace ulv;
using ulvtest::Received;
using ulvtest::ScratchStore;

// A failed conversion is reported without ending the test, so the caller goes on with whatever out
// holds.
std::string Cp936(const std::string &utf8) {
    std::string out;
    EXPECT_TRUE(TryUtf8ToCp936(utf8, out)) << utf8;
    return out;
}

// Turns the exception into text that can be compared; input that decodes normally gives the
// marker, which matches no expected message.
std::string ConvertErrorText(const std::string &digits) {
    try {
        DecodeStr(digits);
    } catch (const EConvertError &e) {
        return e.Message();
    }
    return "<no error>";
}

// What a refusal names: each character code page 936 has no form for, once,
// in order; nothing for text it holds whole.
TEST(Cp936Unrepresentable, NamesEachMissingCharacterOnceInOrder) {
    // The literal is split before "a" because a hex escape takes in all hex digits that follow, so
    // \x89a would be read as one escape. That case runs dragon, won, dragon, won and must yield
    // two entries.
    const struct {
        const char *name;
        std::string in;
        std::u32string missing;
    } cases[] = {
        {"Chinese, Latin, full-width and the euro sign", "采编部 Lib２€　", U""},
        {"empty", "", U""},
        {"an emoji between Chinese", "流通\xF0\x9F\x98\x80部", U"\U0001F600"},
        {"two kinds, repeated, in order of first appearance",
         "\xF0\x9F\x90\x89"
         "a\xE2\x82\xA9\xF0\x9F\x90\x89\xE2\x82\xA9",
         U"\U0001F409\u20A9"},
        {"an invisible one", "部\xE2\x80\x8B门", U"\u200B"},
        {"broken UTF-8 at the end", "部\xE9\x83", U"\uFFFD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Cp936Unrepresentable(c.in), c.missing) << c.name;
}

TEST(EncodeStr, GivesFourDigitsPerByte) {
    EXPECT_EQ(EncodeStr(""), "");
    EXPECT_EQ(EncodeStr("abc").size(), 12u);
    EXPECT_EQ(EncodeStr(Cp936("张")).size(), 8u);
    // The two added bytes bring in a control character and 0xFF, so the digits-only rule is
    // checked beyond ordinary text.
    for (char c : EncodeStr(Cp936("sa 张三") + "\x01\xff"))
        EXPECT_TRUE(c >= '0' && c <= '9') << c;
}

// Stored settings of existing installations are in this form; it must never
// change.
TEST(EncodeStr, KeepsTheStoredDigitAlphabet) {
    // Each byte is cut into bit pairs, highest first, and 5 is added to each: 0x1B is 00 01 10 11,
    // giving 5678. The explicit length 4 is needed because the first byte is zero and would
    // otherwise end the string.
    EXPECT_EQ(EncodeStr(std::string("\x00\x1b\xe4\xff", 4)), "5555"
                                                             "5678"
                                                             "8765"
                                                             "8888");
    EXPECT_EQ(DecodeStr("5555"
                        "5678"
                        "8765"
                        "8888"),
              std::string("\x00\x1b\xe4\xff", 4));
}

// The length check comes before the digit check: "ab" gives an empty result here, while the four
// characters "a5b5" raise an error.
TEST(DecodeStr, LengthNotAMultipleOfFourGivesEmptyWithoutLooking) {
    for (const char *in : {"5", "ab", "x y", "abcde", "5555a6", "55 55\t5"})
        EXPECT_EQ(DecodeStr(in), "") << in;
    EXPECT_EQ(DecodeStr(""), "");
}

// The inputs are whole groups of four, so they pass the length check. With two bad characters, as
// in "a5b5", the first is named. The zero byte's literal is split so that \0 and 5 do not merge
// into one octal escape.
TEST(DecodeStr, NonDigitRaisesConvertErrorNamingThatCharacter) {
    struct Case {
        std::string in, shown;
    } cases[] = {
        {"55x5", "x"},
        {"5 55", " "},
        {"+555", "+"},
        {"555-", "-"},
        {"a5b5", "a"},
        {"555"
         "5"
         "55Z5",
         "Z"},
        {std::string("55\0"
                     "5",
                     4),
         std::string(1, '\0')},
        {"\t555", "\t"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConvertErrorText(c.in), "'" + c.shown + "' is not a valid integer value") << c.in;
}

// Digits other than 5 to 8 are accepted without an error; only the length of the result is fixed
// here, not its value.
TEST(DecodeStr, DigitsOutsideTheAlphabetGiveOneByte) {
    for (const char *in : {"0000", "9999", "1234", "0909", "5550"})
        EXPECT_EQ(DecodeStr(in).size(), 1u) << in;
}

TEST(DecodeStr, RoundTripsEveryByteAndMixedText) {
    // The counter is an int because an unsigned char would wrap to 0 and never reach 256.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(DecodeStr(EncodeStr(one)), one) << b;
    }
    const std::string mixed = Cp936("Lib管理员 admin 张三 2024");
    EXPECT_EQ(DecodeStr(EncodeStr(mixed)), mixed);
}

const char *const Lib = "SOFTWARE\\Brenquist\\Lib";

// GoogleTest builds a new fixture object for each test, so no test sees values left by another.
class StoredSettings : public ::testing::Test {
protected:
    ScratchStore store;
};

TEST_F(StoredSettings, AbsentKeyReadsNothingAndCreatesNothing) {
    for (bool withParent : {false, true}) {
        if (withParent)
            store.PutKey("SOFTWARE\\Brenquist");
        // Taken after the parent key is added, so only changes made by the read can show up.
        const std::string before = store.Snapshot();
        Received r;
        EXPECT_FALSE(r.Read());
        // Tests whether a value was handed over at all; an empty string would count as delivered.
        EXPECT_FALSE(r.alias || r.user || r.pass);
        EXPECT_EQ(store.Snapshot(), before);
    }
}

TEST_F(StoredSettings, KeyWithoutValuesGivesThreeEmpties) {
    store.PutKey(Lib);
    Received r;
    ASSERT_TRUE(r.Read());
    // An optional without a value never equals "", so this also proves that the missing value was
    // handed over.
    EXPECT_EQ(r.alias, "");
    EXPECT_EQ(r.user, "");
    EXPECT_EQ(r.pass, "");
}

// "sa" is stored as 68586756. Untrimmed, one leading blank makes nine characters, which would
// decode to nothing, and the case with four blanks makes twelve, which would raise an error.
TEST_F(StoredSettings, StoredLoginIsTrimmedBeforeDecoding) {
    const std::string digits = EncodeStr("sa");
    for (const std::string &stored :
         {digits, " " + digits, digits + "\t", "\t " + digits + "  ", digits + "\r\n"}) {
        store.Put(Lib, "USERNAME", ulvtest::RegSz, ulvtest::StringData(stored));
        Received r;
        ASSERT_TRUE(r.Read());
        EXPECT_EQ(r.user, "sa") << '"' << stored << '"';
    }
}

TEST_F(StoredSettings, ExpandableAliasIsReadLiterally) {
    store.Put(Lib, "ODBCNAME", ulvtest::RegExpandSz, ulvtest::StringData(" %SystemRoot%x "));
    Received r;
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.alias, "%SystemRoot%x");
}

TEST_F(StoredSettings, BadValueStopsReadingAfterHandingOverTheEarlierOnes) {
    struct Case {
        const char *name;
        uint32_t type;
        std::vector<unsigned char> data;
        std::string error;
        // How many settings arrive before the failure, in the order alias, user, password: 1 means
        // the alias arrived and the user name failed.
        int delivered;
    } cases[] = {
        {"ODBCNAME", ulvtest::RegDword, ulvtest::DwordData(1), "Invalid data type for 'ODBCNAME'",
         0},
        {"USERNAME", ulvtest::RegBinary, {1, 2}, "Invalid data type for 'USERNAME'", 1},
        {"PASSWORD", ulvtest::RegMultiSz, ulvtest::StringData(std::string("a\0", 2)),
         "Invalid data type for 'PASSWORD'", 2},
        {"USERNAME", ulvtest::RegSz, ulvtest::StringData("55x5"),
         "'x' is not a valid integer value", 1},
        {"PASSWORD", ulvtest::RegSz, ulvtest::StringData("6556 555"),
         "' ' is not a valid integer value", 2},
        // Four bytes in code page 936: the character is named whole.
        {"USERNAME", ulvtest::RegSz, ulvtest::StringData("5中5"),
         "'中' is not a valid integer value", 1},
        // Digits whose bytes are no text: refused, never sent altered.
        {"PASSWORD", ulvtest::RegSz, ulvtest::StringData(EncodeStr("p\xFF")),
         "存储的【密码】解码后不是代码页936（GBK）文本，请重新设置", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        ScratchStore fresh;
        fresh.Put(Lib, "ODBCNAME", ulvtest::RegSz, ulvtest::StringData("alias"));
        fresh.Put(Lib, "USERNAME", ulvtest::RegSz, ulvtest::StringData(EncodeStr("user")));
        fresh.Put(Lib, "PASSWORD", ulvtest::RegSz, ulvtest::StringData(EncodeStr("pw")));
        // Replaces one of the three good values, so the error can only come from this one.
        fresh.Put(Lib, c.name, c.type, c.data);
        // Declared outside the try block so that what arrived before the exception can still be
        // examined.
        Received r;
        try {
            r.Read();
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        EXPECT_EQ(r.alias.has_value(), c.delivered > 0);
        EXPECT_EQ(r.user.has_value(), c.delivered > 1);
        EXPECT_FALSE(r.pass.has_value());
        if (c.delivered > 0) {
            EXPECT_EQ(r.alias, "alias");
        }
        if (c.delivered > 1) {
            EXPECT_EQ(r.user, "user");
        }
    }
}

// Blanks inside a value survive. In the last case the leading \x01 is trimmed like a blank, but
// the trailing \x7f is kept.
TEST_F(StoredSettings, SaveThenReadGivesTheTrimmedValues) {
    struct Case {
        std::string alias, user, pass;
        std::string readAlias, readUser, readPass;
    } cases[] = {
        {"", "", "", "", "", ""},
        {"LibODBC", "sa", "", "LibODBC", "sa", ""},
        {" 图书馆 ", "\t张三 ", " 密码 p@ss\\\"w0rd ", "图书馆", "张三", "密码 p@ss\\\"w0rd"},
        {"a b", "管理员 admin", "\x01x\x7f", "a b", "管理员 admin", "x\x7f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alias + "|" + c.user + "|" + c.pass);
        ASSERT_TRUE(WriteConnSettings({c.alias, c.user, c.pass}));
        Received r;
        ASSERT_TRUE(r.Read());
        EXPECT_EQ(r.alias, c.readAlias);
        EXPECT_EQ(r.user, c.readUser);
        EXPECT_EQ(r.pass, c.readPass);
    }
}

TEST_F(StoredSettings, EmptyFieldsAreStoredAsEmptyStrings) {
    // Non-empty values go in first, so the second save has to overwrite them rather than skip
    // empty fields.
    ASSERT_TRUE(WriteConnSettings({"x", "y", "z"}));
    ASSERT_TRUE(WriteConnSettings({"", "", ""}));
    TRegistry reg;
    reg.SetRootKey(RootKey::LocalMachine);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Lib));
    for (const char *name : {"ODBCNAME", "USERNAME", "PASSWORD"})
        EXPECT_EQ(reg.ReadString(name), "") << name;
}

TEST_F(StoredSettings, LoginCodePage936CannotHoldIsRefusedBeforeAnythingIsTouched) {
    for (bool existing : {false, true}) {
        if (existing) {
            ASSERT_TRUE(WriteConnSettings({"old", "old", "old"}));
        }
        const std::string before = store.Snapshot();
        // The alias is valid and differs from the stored one, so writing it before checking the
        // login would change the snapshot.
        EXPECT_THROW(WriteConnSettings({"new", "smile \xF0\x9F\x98\x80", "pw"}), EConvertError);
        EXPECT_THROW(WriteConnSettings({"new", "sa", "\xF0\x9F\x98\x80"}), EConvertError);
        EXPECT_EQ(store.Snapshot(), before);
    }
}

} // namespace
