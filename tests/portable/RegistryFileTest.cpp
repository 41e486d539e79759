// The file backend: its file format, what it leaves in the file and where.
#include "common/unGlobal.h"
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "portable/Text.h"
#include "tests/portable/FileStoreUtil.h"
#include "tests/portable/StoreFixture.h"
#include "tests/support/Outcome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ulv;
using namespace ulvtest;

const std::string Header = "Windows Registry Editor Version 5.00\n\n";
const char *const Lib = "SOFTWARE\\Brenquist\\Lib";

// Uses a TRegistry of its own, so it reads the file as it stands now, whatever other objects have
// open. A missing key gives "<no key>", a missing value in an existing key gives empty text.
std::string ReadValue(const std::string &key, const std::string &name) {
    TRegistry reg;
    Machine(reg);
    if (!reg.OpenKeyReadOnly(key))
        return "<no key>";
    return reg.ReadString(name);
}

// stat follows a symbolic link to its target. The mask drops the file type bits and keeps the
// permissions with the set-ID and sticky bits.
mode_t ModeOf(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class FileStore : public ::testing::Test {
protected:
    ScratchStore store;
};

// Lines that are well formed but hold no text fail at ReadString, with a message naming the value;
// they do not make the file malformed. The type decides, not the bytes: hex:41,00 is refused
// although it looks like a UTF-16 letter. Empty data reads as empty text for plain hex and hex(0),
// and of two lines with the same name the later one wins.
TEST_F(FileStore, ReadsEachFormOfAnExport) {
    // The lines go into the file as they are, below one section line; an empty name asks for the
    // default value, written as @. Text in hex is low byte first: 41,00,42,00,00,00 gives AB, with
    // the closing zero unit dropped.
    struct Case {
        std::string lines, name, result;
    } cases[] = {
        {R"("v"="a\\b\"c")", "v", "a\\b\"c"},
        {R"("V"="upper")", "v", "upper"},
        {R"("v" = "spaced"  )", "v", "spaced"},
        {R"(@="default")", "", "default"},
        {R"("v"=hex(2):25,00,41,00,25,00,00,00)", "v", "%A%"},
        {R"("v"=hex(1):fe,56,66,4e,00,00)", "v", "图书"},
        {"\"v\"=hex(2):41,00,\\\n  42,00,\\\n  00,00", "v", "AB"},
        {"\"v\"=HEX(2):41,00 , 42,00,00,00", "v", "AB"},
        {"\"v\"=\"old\"\n\"v\"=\"new\"", "v", "new"},
        {"; comment\n\n  ;indented comment\n\"v\"=\"after\"", "v", "after"},
        {R"("v"=hex:)", "v", ""},
        {R"("v"=hex(0):)", "v", ""},
        {R"("v"=dword:0000000a)", "v", "error: Invalid data type for 'v'"},
        {R"("v"=dword:a)", "v", "error: Invalid data type for 'v'"},
        {R"("v"=hex:41,00)", "v", "error: Invalid data type for 'v'"},
        {R"("v"=hex(7):61,00,00,00,00,00)", "v", "error: Invalid data type for 'v'"},
        {R"("v"=hex(b):01,00,00,00,00,00,00,00)", "v", "error: Invalid data type for 'v'"},
        {R"("other"="x")", "v", ""},
    };
    for (const Case &c : cases) {
        WriteFile(StoreFile(), Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n" + c.lines + "\n");
        EXPECT_EQ(Outcome([&] { return ReadValue("SOFTWARE\\T", c.name); }), c.result) << c.lines;
    }
}

// One section is enough for its whole path: the line for A\B\C makes SOFTWARE, SOFTWARE\A and
// SOFTWARE\A\B exist without sections of their own. A section under another root adds nothing, so
// SOFTWARE\Other is absent.
TEST_F(FileStore, KeysExistBySectionOrByASubkeysSection) {
    WriteFile(StoreFile(), Header + "[hkey_local_machine\\Software\\A\\B\\C]\n\n"
                                    "[HKEY_CURRENT_USER\\Software\\Other]\n\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trailing\\]\n");
    TRegistry reg;
    Machine(reg);
    // The empty path is the root itself. Letter case is ignored, and a backslash at either end of
    // a path, or at the end of a section name, does no harm.
    for (const char *k : {"", "SOFTWARE", "software\\a", "SOFTWARE\\A\\B", "SOFTWARE\\A\\B\\C",
                          "SOFTWARE\\Trailing", "\\SOFTWARE\\A\\"})
        EXPECT_TRUE(reg.KeyExists(k)) << k;
    // A doubled backslash inside a path is not folded into one, and a path counts from the root,
    // so A alone does not find SOFTWARE\A.
    for (const char *k : {"SOFTWARE\\A\\B\\C\\D", "SOFTWARE\\Other", "SOFTWARE\\A\\\\B", "A"})
        EXPECT_FALSE(reg.KeyExists(k)) << k;
}

// What regedit writes on Windows: UTF-16LE with a byte-order mark, CRLF.
std::string Utf16Export(const std::string &utf8) {
    std::string crlf;
    for (char c : utf8) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // StringData closes its UTF-16LE bytes with a two-byte zero, as a stored registry string has.
    // A file must not hold that, so the last two bytes are cut off.
    const std::vector<unsigned char> units = StringData(crlf);
    return "\xFF\xFE" + std::string(units.begin(), units.end() - 2);
}

// Changes line ends as Utf16Export does but leaves the encoding alone. Use one or the other on a
// text: a second pass would turn CRLF into CR CR LF.
std::string Crlf(const std::string &text) {
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

TEST_F(FileStore, ReadsUtf8AndUtf16ExportsWithAnyLineEndAndWritesThemBackSo) {
    const std::string head = Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist\\Lib]\n";
    const std::string text = head +
                             "\"ODBCNAME\"=hex(2):fe,56,66,4e,00,00\n"
                             "\"USERNAME\"=\"" +
                             EncodeStr("sa") +
                             "\"\n"
                             "\"PASSWORD\"=\"\"\n";
    const std::string saved = head + "\"ODBCNAME\"=\"new\"\n\"USERNAME\"=\"" + EncodeStr("sa") +
                              "\"\n\"PASSWORD\"=\"" + EncodeStr("pw") + "\"\n";
    const std::function<std::string(const std::string &)> forms[] = {
        [](const std::string &t) { return t; },
        [](const std::string &t) { return Crlf(t); },
        [](const std::string &t) { return "\xEF\xBB\xBF" + t; },
        [](const std::string &t) { return Utf16Export(t); },
    };
    const char *names[] = {"utf-8", "utf-8 crlf", "utf-8 bom", "utf-16le bom crlf"};
    for (int i = 0; i < 4; ++i) {
        const auto &form = forms[i];
        const std::pair<const char *, std::string> f{names[i], form(text)};
        WriteFile(StoreFile(), f.second);
        ConnSettings read;
        ASSERT_TRUE(ReadConnSettings(read)) << f.first;
        const std::string &alias = read.alias, &user = read.userName, &pass = read.password;
        EXPECT_EQ(alias, "图书") << f.first;
        EXPECT_EQ(user, "sa") << f.first;
        EXPECT_EQ(pass, "") << f.first;

        ASSERT_TRUE(WriteConnSettings({"new", "sa", "pw"})) << f.first;
        EXPECT_EQ(ReadValue(Lib, "ODBCNAME"), "new") << f.first;
        EXPECT_EQ(ReadFile(StoreFile()), form(saved))
            << f.first << ": encoding or line ends changed";
    }
}

// 64-bit regedit shows the 32-bit programs' settings under WOW6432Node; such
// an export is read and saved in place, as those programs see it.
TEST_F(FileStore, ExportFrom64BitRegeditIsSeenAsThe32BitView) {
    const std::string text = Header +
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Brenquist]\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Brenquist\\Lib]\n"
                             "\"ODBCNAME\"=\"LibODBC\"\n"
                             "\"USERNAME\"=\"" +
                             EncodeStr("sa") +
                             "\"\n\"PASSWORD\"=\"\"\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"x\"=\"y\"\n";
    WriteFile(StoreFile(), Utf16Export(text));
    ConnSettings read;
    ASSERT_TRUE(ReadConnSettings(read));
    const std::string &alias = read.alias, &user = read.userName;
    EXPECT_EQ(alias, "LibODBC");
    EXPECT_EQ(user, "sa");

    ASSERT_TRUE(WriteConnSettings({"NewSource", "sa", "pw"}));
    EXPECT_EQ(ReadValue("SOFTWARE\\WOW6432Node\\Brenquist\\Lib", "ODBCNAME"), "NewSource");
    const std::string bytes = ReadFile(StoreFile());
    ASSERT_EQ(bytes.compare(0, 2, "\xFF\xFE"), 0);
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    const std::string after = Utf16ToUtf8(units.data(), units.size());
    EXPECT_EQ(after.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist"), std::string::npos) << after;
    // The 64-bit part of SOFTWARE is not the 32-bit programs'; it stays.
    EXPECT_EQ(ReadValue("SOFTWARE\\Other", "x"), "<no key>");
    EXPECT_NE(after.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]"), std::string::npos) << after;
}

// A rewrite changes the values it stores and nothing else: other lines keep
// their bytes, odd ones included; what would not survive is refused.
TEST_F(FileStore, RewriteOfAUtf16ExportKeepsEveryOtherByte) {
    // Adds no byte-order mark and leaves line ends alone, so that the pieces can be joined into
    // one file.
    const auto utf16 = [](const std::string &utf8) {
        std::string out;
        for (unsigned char b : StringData(utf8))
            out += char(b);
        return out.substr(0, out.size() - 2);
    };
    // The length is given because the first byte is zero and would end a plain literal. A
    // surrogate without its partner has no UTF-8 form, so this line survives a save only if its
    // own bytes are kept, not converted there and back.
    const std::string loneSurrogate("\x00\xD8", 2);
    const std::string start =
        "\xFF\xFE" + utf16(Crlf(Header) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n") +
        utf16("\"odd\"=\"a") + loneSurrogate + utf16("b\"\n") + utf16("\"lf only\"=\"1\"\n\r\n");
    const std::string lib = utf16(Crlf("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist\\Lib]\n"
                                       "\"ODBCNAME\"=\"old\"\n"));
    const std::string rest = utf16("\"USERNAME\"=\"\"\r\n\"PASSWORD\"=\"\"");
    WriteFile(StoreFile(), start + lib + rest);
    TRegistry reg;
    ASSERT_TRUE(Machine(reg)->OpenKey(Lib, false));
    reg.WriteString("ODBCNAME", "新");
    reg.WriteString("Added", "x");
    // The changed value stays in its place and the new one goes behind the last value of its
    // section. As rest has no line end of its own, one is put in before Added. New line ends are
    // CRLF, although some earlier lines end in a bare line feed.
    EXPECT_EQ(ReadFile(StoreFile()),
              start +
                  utf16(Crlf("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist\\Lib]\n"
                             "\"ODBCNAME\"=\"新\"\n")) +
                  rest + utf16(Crlf("\n\"Added\"=\"x\"\n")));

    // Half a character at the end cannot stay where it is once more follows.
    const std::string odd = start + lib + rest + "\x41";
    WriteFile(StoreFile(), odd);
    // reg was opened before the file was replaced, yet the write meets the new contents: a save
    // works on the file as it is at that moment.
    EXPECT_EQ(Outcome([&] {
                  reg.WriteString("ODBCNAME", "x");
                  return std::string();
              }),
              "error: Failed to set data for 'ODBCNAME': the settings store " + StoreFile() +
                  " cannot be rewritten without changing it: its UTF-16 text ends in half a "
                  "character");
    EXPECT_EQ(ReadFile(StoreFile()), odd);
}

TEST_F(FileStore, MalformedFileRaisesNamingFileAndLineAndIsNeverRewritten) {
    struct Case {
        std::string text;
        int line;
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", 1},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", 1},
        {"\xFE\xFF\0W", 1},
        {Header + "\"v\"=\"outside a key\"\n", 3},
        {Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\n", 3},
        {Header + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist]\n", 3},
        {Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\X]\n", 3},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"ok\"=\"x\"\n\"v\"=\"a\\q\"\n", 5},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=\"not closed\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=\"x\" trailing\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=-\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=dword:1234567890\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=dword:xyz\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex:0g\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex:01,,02\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex(z):01\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex:01,\\\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=text\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\nstray words\n", 4},
        {Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=\"bad \xC3(\"\n", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(StoreFile(), c.text);
        const std::string expected =
            "error: Malformed settings store " + StoreFile() + ", line " + std::to_string(c.line);
        const std::function<std::string()> calls[] = {
            [] {
                TRegistry reg;
                return std::to_string(Machine(reg)->KeyExists("SOFTWARE"));
            },
            [] {
                ConnSettings read;
                return std::to_string(ReadConnSettings(read));
            },
            [] {
                return std::to_string(WriteConnSettings({"a", "b", "c"}));
            },
            [] {
                TRegistry reg;
                return std::to_string(Machine(reg)->CreateKey("SOFTWARE\\New"));
            },
        };
        for (const auto &call : calls) {
            const std::string got = Outcome(call);
            EXPECT_EQ(got.substr(0, expected.size() + 1), expected + ":") << got;
        }
        EXPECT_EQ(ReadFile(StoreFile()), c.text);
        EXPECT_EQ(FolderEntries(), std::set<std::string>{"hklm.reg"});
    }
}

// UTF-16 text is full of zero bytes, such as 53 00 for S, so there a zero unit is what counts.
// Both encodings must give the same line number.
TEST_F(FileStore, ZeroByteIsReportedAsSuch) {
    const std::string nul(1, '\0');
    const std::string texts[] = {
        Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=\"a" + nul + "b\"\n",
        Utf16Export(Header + "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=\"a" + nul + "b\"\n"),
    };
    for (const std::string &text : texts) {
        WriteFile(StoreFile(), text);
        TRegistry reg;
        EXPECT_EQ(Outcome([&] { return std::to_string(Machine(reg)->KeyExists("S")); }),
                  "error: Malformed settings store " + StoreFile() +
                      ", line 4: holds a zero byte (NUL), which no line of a registry export has");
    }
}

TEST_F(FileStore, RewriteKeepsEverythingElseAsItWas) {
    const std::string before = Header + "; exported for the library\n"
                                        "\n"
                                        "[HKEY_CURRENT_USER\\Software\\Brenquist\\Lib]\n"
                                        "\"ODBCNAME\"=\"per user\"\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\brenquist]\n"
                                        "\"Other\"=dword:00000001\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\brenquist\\Reports]\n"
                                        "\"Bin\"=hex:00,01,\\\n"
                                        "  02\n"
                                        "@=\"x\"\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zeta]\n"
                                        "\"z\"=\"last\"\n";
    WriteFile(StoreFile(), before);
    ASSERT_TRUE(WriteConnSettings({"LibODBC", "sa", "pw"}));
    const std::string lib = "[HKEY_LOCAL_MACHINE\\Software\\brenquist\\Lib]\n";
    std::string expected = before;
    expected.insert(expected.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zeta]"),
                    lib + "\"ODBCNAME\"=\"LibODBC\"\n\"USERNAME\"=\"" + EncodeStr("sa") +
                        "\"\n\"PASSWORD\"=\"" + EncodeStr("pw") + "\"\n\n");
    EXPECT_EQ(ReadFile(StoreFile()), expected);

    // Existing values change in place and keep the spelling of their names.
    std::string edited = expected;
    const size_t at = edited.find("\"ODBCNAME\"=\"LibODBC\"");
    edited.replace(at, 20, "\"odbcName\"=\"LibODBC\"");
    WriteFile(StoreFile(), edited);
    ASSERT_TRUE(WriteConnSettings({"", "", ""}));
    expected = edited;
    expected.replace(expected.find("\"odbcName\"=\"LibODBC\""), 20, "\"odbcName\"=\"\"");
    expected.replace(expected.find(EncodeStr("sa")), EncodeStr("sa").size(), "");
    expected.replace(expected.find(EncodeStr("pw")), EncodeStr("pw").size(), "");
    EXPECT_EQ(ReadFile(StoreFile()), expected);
}

TEST_F(FileStore, FirstSaveWritesAnExportOfTheSettingsKeys) {
    ASSERT_TRUE(WriteConnSettings({"", "", ""}));
    EXPECT_EQ(ReadFile(StoreFile()), Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
                                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist]\n\n"
                                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist\\Lib]\n"
                                              "\"ODBCNAME\"=\"\"\n"
                                              "\"USERNAME\"=\"\"\n"
                                              "\"PASSWORD\"=\"\"\n\n");
}

// A line feed between quotes would break the line in two, so the value is written as hex(1), the
// numbered form of a plain string: 6c,00 is l and 69,00 is i.
TEST_F(FileStore, TextThatCannotStandBetweenQuotesIsStoredAsHex) {
    TRegistry reg;
    ASSERT_TRUE(Machine(reg)->OpenKey("SOFTWARE\\T", true));
    reg.WriteString("v", "line 1\nline 2");
    const std::string text = ReadFile(StoreFile());
    EXPECT_NE(text.find("\"v\"=hex(1):6c,00,69,00,"), std::string::npos) << text;
    EXPECT_EQ(ReadValue("SOFTWARE\\T", "v"), "line 1\nline 2");
}

// 0xFF occurs nowhere in UTF-8, and 0xC3 needs a second byte after it. A line feed is refused in a
// value's name though it is allowed in a value's text, since a name has no hex form to fall back
// on.
TEST_F(FileStore, TextThatIsNotUtf8IsRefused) {
    TRegistry reg;
    ASSERT_TRUE(Machine(reg)->OpenKey("SOFTWARE\\T", true));
    const std::string before = ReadFile(StoreFile());
    EXPECT_EQ(Outcome([&] {
                  reg.WriteString("v", "bad \xFF");
                  return std::string();
              }),
              "error: Failed to set data for 'v'");
    EXPECT_EQ(Outcome([&] {
                  reg.WriteString("two\nlines", "x");
                  return std::string();
              }),
              "error: Failed to set data for 'two\nlines'");
    EXPECT_EQ(Outcome([&] { return std::to_string(reg.CreateKey("SOFTWARE\\\xC3")); }),
              "error: Failed to create key SOFTWARE\\\xC3");
    EXPECT_EQ(ReadFile(StoreFile()), before);
}

TEST_F(FileStore, ReadingCreatesAndChangesNothing) {
    const std::function<void()> reads[] = {
        [] {
            TRegistry reg;
            Machine(reg)->KeyExists(Lib);
        },
        [] {
            TRegistry reg;
            Machine(reg)->OpenKeyReadOnly(Lib);
            reg.ReadString("ODBCNAME");
        },
        [] {
            TRegistry reg;
            Machine(reg)->OpenKey(Lib, false);
        },
        [] {
            ConnSettings read;
            ReadConnSettings(read);
        },
    };
    for (const auto &read : reads)
        read();
    EXPECT_EQ(FolderEntries(), std::set<std::string>{});

    WriteFile(StoreFile(), Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist]\n");
    for (const auto &read : reads)
        read();
    EXPECT_EQ(ReadFile(StoreFile()), Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist]\n");
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"hklm.reg"});
}

// Whatever little the file held, even a byte-order mark, the first write gives plain UTF-8 with
// the header and bare line feeds. Only a file with content keeps its encoding.
TEST_F(FileStore, EmptyFileIsAnEmptyStore) {
    for (const char *text : {"", "\n\n", "\xEF\xBB\xBF", "\xFF\xFE"}) {
        WriteFile(StoreFile(), text);
        TRegistry reg;
        EXPECT_FALSE(Machine(reg)->KeyExists("SOFTWARE")) << text;
        EXPECT_TRUE(reg.CreateKey("SOFTWARE\\X")) << text;
        EXPECT_EQ(ReadFile(StoreFile()), Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
                                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n\n");
    }
}

TEST_F(FileStore, NewFileIsNotWorldReadableAndReplacedFileKeepsItsMode) {
    const mode_t oldMask = umask(0);
    ASSERT_TRUE(WriteConnSettings({"a", "b", "c"}));
    EXPECT_EQ(ModeOf(StoreFile()), 0640u);
    for (mode_t mode : {0600, 0644, 0664, 0400}) {
        chmod(StoreFile().c_str(), mode);
        ASSERT_TRUE(WriteConnSettings({"x", "y", std::to_string(mode)}));
        EXPECT_EQ(ModeOf(StoreFile()), mode);
    }
    umask(oldMask);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"hklm.reg"});
}

// Mode and group come only from a file that root or the writer made: a
// stranger's file at the store path is replaced by one of the writer's own.
TEST_F(FileStore, ReplacedFileKeepsModeAndGroupOnlyFromRootOrTheWriter) {
    ASSERT_TRUE(WriteConnSettings({"a", "b", "c"}));
    struct stat before {};
    ASSERT_EQ(stat(StoreFile().c_str(), &before), 0);
    if (geteuid() == 0) { // only root can give the file a group it is not in
        ASSERT_EQ(chown(StoreFile().c_str(), 0, 8765), 0);
    }
    ASSERT_TRUE(WriteConnSettings({"x", "y", "z"}));
    struct stat after {};
    ASSERT_EQ(stat(StoreFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, geteuid() == 0 ? 8765u : before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino); // replaced, not rewritten in place

    if (geteuid() != 0)
        return; // the stranger's side runs as the test user in StoreAttack
    ASSERT_EQ(chown(StoreFile().c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(StoreFile().c_str(), 0666), 0);
    ASSERT_TRUE(WriteConnSettings({"x", "y", "z"}));
    ASSERT_EQ(stat(StoreFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, getegid());
    EXPECT_EQ(after.st_mode & 07777, 0660u);
}

// The values of one opening come from one reading of the file: a save in
// between must not give the new data source with the old password.
TEST_F(FileStore, OneOpeningReadsOneVersionOfTheStore) {
    ASSERT_TRUE(WriteConnSettings({"old", "old", "old"}));
    TRegistry reg;
    ASSERT_TRUE(Machine(reg)->OpenKeyReadOnly(Lib));
    EXPECT_EQ(reg.ReadString("ODBCNAME"), "old");
    ASSERT_TRUE(WriteConnSettings({"new", "new", "new"}));
    EXPECT_EQ(reg.ReadString("USERNAME"), EncodeStr("old"));
    EXPECT_EQ(reg.ReadString("PASSWORD"), EncodeStr("old"));
    ASSERT_TRUE(reg.OpenKeyReadOnly(Lib)); // the next opening reads afresh
    EXPECT_EQ(reg.ReadString("PASSWORD"), EncodeStr("new"));
}

TEST_F(FileStore, StoreThatIsASymbolicLinkStaysOne) {
    const std::string target = StoreDir() + "/real.reg";
    WriteFile(target, Header);
    ASSERT_EQ(symlink("real.reg", StoreFile().c_str()), 0);
    ASSERT_TRUE(WriteConnSettings({"a", "b", "c"}));
    struct stat st {};
    ASSERT_EQ(lstat(StoreFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(ReadFile(target).find("\"ODBCNAME\"=\"a\""), std::string::npos);
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"hklm.reg", "real.reg"}));
}

// The save walks the path one name at a time; each spelling of the same
// file saves into that file, with nothing left beside it.
TEST_F(FileStore, EverySpellingOfTheStorePathSavesIntoTheSameFile) {
    ASSERT_EQ(mkdir((StoreDir() + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("..", (StoreDir() + "/sub/up").c_str()), 0);
    const std::string dir = StoreDir(), file = StoreFile();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string spellings[] = {
        "hklm.reg",
        "./sub/../hklm.reg",
        dir + "/./sub/../hklm.reg",
        dir + "/sub/up/hklm.reg", // a link of the writer's own, relative
        "sub/up/sub/up/hklm.reg",
    };
    int n = 0;
    for (const std::string &path : spellings) {
        SCOPED_TRACE(path);
        setenv("ULVANE_HKLM", path.c_str(), 1);
        const std::string dsn = "dsn" + std::to_string(++n);
        EXPECT_EQ(Outcome([&] { return std::to_string(WriteConnSettings({dsn, "b", "c"})); }), "1");
        EXPECT_NE(ReadFile(file).find("\"ODBCNAME\"=\"" + dsn + "\""), std::string::npos);
    }
    ASSERT_EQ(chdir(cwd), 0);
    // With a slash at the end the path names a folder, which readers never
    // take for the file: nor do writers.
    setenv("ULVANE_HKLM", (file + "/").c_str(), 1);
    EXPECT_EQ(Outcome([] {
                  return std::to_string(WriteConnSettings({"slash", "b", "c"}));
              }),
              "error: Failed to create key SOFTWARE\\Brenquist: the settings store " + file +
                  "/ is a folder, not a regular file; nothing is written to it");
    setenv("ULVANE_HKLM", file.c_str(), 1);
    EXPECT_EQ(ReadFile(file).find("slash"), std::string::npos);
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"hklm.reg", "sub"}));
}

TEST_F(FileStore, FolderThatDoesNotExistHoldsNoKeysAndTakesNone) {
    setenv("ULVANE_HKLM", (StoreDir() + "/missing/hklm.reg").c_str(), 1);
    TRegistry reg;
    EXPECT_FALSE(Machine(reg)->KeyExists(""));
    EXPECT_FALSE(reg.OpenKey(Lib, true));
    EXPECT_EQ(Outcome([] {
                  return std::to_string(WriteConnSettings({"a", "b", "c"}));
              }),
              "error: Failed to create key SOFTWARE\\Brenquist");
}

TEST_F(FileStore, OtherRootsHoldNoKeys) {
    const std::string text = Header + "[HKEY_CURRENT_USER\\SOFTWARE\\Brenquist\\Lib]\n"
                                      "\"ODBCNAME\"=\"per user\"\n";
    WriteFile(StoreFile(), text);
    TRegistry reg; // HKEY_CURRENT_USER until told otherwise
    EXPECT_EQ(reg.GetRootKey(), RootKey::CurrentUser);
    EXPECT_FALSE(reg.KeyExists(Lib));
    EXPECT_FALSE(reg.OpenKeyReadOnly(Lib));
    EXPECT_FALSE(reg.OpenKey(Lib, true));
    EXPECT_EQ(reg.ReadString("ODBCNAME"), "");
    EXPECT_EQ(Outcome([&] { return std::to_string(reg.CreateKey(Lib)); }),
              "error: Failed to create key SOFTWARE\\Brenquist\\Lib");
    EXPECT_FALSE(Machine(reg)->KeyExists(Lib));
    EXPECT_EQ(ReadFile(StoreFile()), text);
}

TEST(StorePath, ComesFromTheEnvironmentElseTheBuildDefault) {
    const char *saved = std::getenv("ULVANE_HKLM");
    // Copied at once, because setenv may invalidate the text getenv pointed to. After that, saved
    // only tells whether the variable was set.
    const std::string keep = saved ? saved : "";
    setenv("ULVANE_HKLM", "/some/where/store.reg", 1);
    EXPECT_EQ(TRegistry::StorePath(), "/some/where/store.reg");
    setenv("ULVANE_HKLM", "", 1);
    EXPECT_EQ(TRegistry::StorePath(), ULVANE_TEST_HKLM_DEFAULT);
    unsetenv("ULVANE_HKLM");
    EXPECT_EQ(TRegistry::StorePath(), ULVANE_TEST_HKLM_DEFAULT);
    if (saved)
        setenv("ULVANE_HKLM", keep.c_str(), 1);
}

} // namespace
