// Access rights of the file store, as a real unprivileged user: run as root,
// each test runs itself again as that user, since root ignores file modes.
#include "common/unGlobal.h"
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "tests/portable/FileStoreUtil.h"
#include "tests/portable/StoreFixture.h"
#include "tests/support/Outcome.h"
#include "tests/support/TestUser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ulv;
using namespace ulvtest;

// Saves and reads settings while file modes or a size limit stand in the way, and checks both the
// outcome and that the store's bytes are as expected. A rights test first hands itself over to the
// test user when run as root. It then writes a store file, applies one pair of modes for the
// length of a block, and compares results there as text. File and folder are inspected only after
// the block, when the modes are open again. The last test uses a file size limit instead, which
// binds root too.
const char *const Lib = "SOFTWARE\\Brenquist\\Lib";
const std::string Header = "Windows Registry Editor Version 5.00\n\n";
// A complete store whose three values all read back as "old"; user name and password are held
// encoded.
const std::string Settings = Header +
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist\\Lib]\n"
                             "\"ODBCNAME\"=\"old\"\n"
                             "\"USERNAME\"=\"" +
                             EncodeStr("old") + "\"\n\"PASSWORD\"=\"" + EncodeStr("old") + "\"\n";

// True when this process is root and has run the current test as the test
// user instead (its outcome recorded here); the caller then returns.
bool RanAsTestUser() {
    // This also ends the recursion: the rerun is not root, so it goes on to the test body.
    if (geteuid() != 0)
        return false;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    try {
        // The filter names exactly this test. The output is searched as well as the exit code,
        // because a filter that matches nothing also ends in success; without colour the searched
        // text has no escape codes in it.
        const Ended end = RerunSelfAsTestUser(
            {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name(),
             "--gtest_color=no"});
        EXPECT_TRUE(end.Succeeded() && end.output.find("[  PASSED  ] 1 test.") != std::string::npos)
            << "as " << TestUserName() << ": " << end.Describe();
    } catch (const FixtureError &e) {
        ADD_FAILURE() << e.what();
    }
    return true;
}

// The store's file and folder with the given modes for one case; -1 for no
// file. The modes are undone afterwards so that the folder can be removed.
class Modes {
public:
    // The file comes first: once the folder loses its search right, chmod can no longer reach the
    // file. The destructor goes the other way round for the same reason.
    Modes(int fileMode, mode_t dirMode) : hasFile_(fileMode >= 0) {
        if (hasFile_)
            chmod(StoreFile().c_str(), mode_t(fileMode));
        chmod(StoreDir().c_str(), dirMode);
    }
    ~Modes() {
        chmod(StoreDir().c_str(), 0700);
        if (hasFile_)
            chmod(StoreFile().c_str(), 0600);
    }

private:
    bool hasFile_;
};

// One row of a table: what the store holds, the modes it gets, and the answer expected from Save.
struct RightsCase {
    std::string content; // empty: no file
    int fileMode;
    mode_t dirMode;
    std::string save; // outcome of WriteConnSettings
};

// Whether the settings can be read decides what a reader sees: all of them,
// or no key at all; neither may be saved to, and the store stays as it was.
TEST(StoreRights, UnreadableStoreHoldsNoKeysAndReadOnlyStoreOpensOnlyForReading) {
    if (RanAsTestUser())
        return;
    const std::string noKey = "error: Failed to create key SOFTWARE\\Brenquist";
    const struct {
        int fileMode;
        mode_t dirMode;
        bool readable;
        std::string save; // outcome of WriteConnSettings
    } cases[] = {
        {0000, 0755, false, noKey},       {0200, 0755, false, noKey},
        {0644, 0600, false, noKey},       {0644, 0000, false, noKey},
        {0444, 0755, true, "not opened"}, {0644, 0555, true, "not opened"},
        {0444, 0555, true, "not opened"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.fileMode) + " in " + std::to_string(c.dirMode));
        ScratchStore store;
        WriteFile(StoreFile(), Settings);
        {
            Modes modes(c.fileMode, c.dirMode);
            TRegistry reg;
            Machine(reg);
            EXPECT_EQ(reg.KeyExists(""), c.readable);
            EXPECT_EQ(reg.KeyExists(Lib), c.readable);
            EXPECT_FALSE(reg.OpenKey(Lib, true));
            EXPECT_FALSE(reg.OpenKey(Lib, false));
            EXPECT_EQ(reg.OpenKeyReadOnly(Lib), c.readable);
            if (c.readable) {
                EXPECT_EQ(reg.ReadString("ODBCNAME"), "old");
            }
            int delivered = 0;
            auto sink = [&delivered](const ConnSettings &, const ConnSetting &) { ++delivered; };
            EXPECT_EQ(Outcome([&] {
                          ConnSettings read;
                          return std::to_string(ReadConnSettings(read, sink));
                      }),
                      c.readable ? "1" : "0");
            EXPECT_EQ(delivered, c.readable ? 3 : 0);
            EXPECT_EQ(Save({"new", "new", "new"}), c.save);
        }
        EXPECT_EQ(ReadFile(StoreFile()), Settings);
        EXPECT_EQ(FolderEntries(), std::set<std::string>{"hklm.reg"});
    }
}

TEST(StoreRights, KeyThatCannotBeCreatedRaisesAndNothingIsWritten) {
    if (RanAsTestUser())
        return;
    const std::string parentOnly = Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist]\n";
    const RightsCase cases[] = {
        {"", -1, 0555, "error: Failed to create key SOFTWARE\\Brenquist"},
        {Header, 0444, 0755, "error: Failed to create key SOFTWARE\\Brenquist"},
        {Header, 0644, 0555, "error: Failed to create key SOFTWARE\\Brenquist"},
        {parentOnly, 0444, 0755, "error: Failed to create key SOFTWARE\\Brenquist\\Lib"},
        {parentOnly, 0644, 0555, "error: Failed to create key SOFTWARE\\Brenquist\\Lib"},
    };
    for (const RightsCase &c : cases) {
        SCOPED_TRACE(c.content + " " + std::to_string(c.fileMode) + " in " +
                     std::to_string(c.dirMode));
        ScratchStore store;
        if (c.fileMode >= 0)
            WriteFile(StoreFile(), c.content);
        {
            Modes modes(c.fileMode, c.dirMode);
            EXPECT_EQ(Save({"new", "new", "new"}), c.save);
        }
        EXPECT_EQ(ReadFile(StoreFile()), c.fileMode >= 0 ? c.content : "<no file>");
        EXPECT_EQ(FolderEntries().size(), c.fileMode >= 0 ? 1u : 0u);
    }
}

TEST(StoreRights, ValueThatCannotBeStoredRaisesAndKeepsTheStore) {
    if (RanAsTestUser())
        return;
    // File mode and folder mode, each pair taking away one of the two write rights.
    const std::pair<int, mode_t> revoked[] = {{0444, 0755}, {0644, 0555}};
    for (const auto &r : revoked) {
        ScratchStore store;
        WriteFile(StoreFile(), Settings);
        TRegistry reg;
        // Opened while writing is still allowed; the rights go afterwards, so the refusal has to
        // come from WriteString itself.
        ASSERT_TRUE(Machine(reg)->OpenKey(Lib, true));
        {
            Modes modes(r.first, r.second);
            EXPECT_EQ(Outcome([&] {
                          reg.WriteString("ODBCNAME", "new");
                          return std::string();
                      }),
                      "error: Failed to set data for 'ODBCNAME'");
        }
        EXPECT_EQ(ReadFile(StoreFile()), Settings);
        EXPECT_EQ(FolderEntries(), std::set<std::string>{"hklm.reg"});
    }
}

// A full disk or quota, here by a file size limit: the value that does not
// fit fails, the ones before it stay written, later ones are not written.
TEST(StoreFull, ValueThatDoesNotFitRaisesAfterTheEarlierOnesAreStored) {
    ScratchStore store;
    WriteFile(StoreFile(), Settings);
    const std::string longLogin(1500, 'x'); // 6000 digits
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string outcome = Outcome([&] {
        return WriteConnSettings({"new", longLogin, "new"}) ? "saved" : "no";
    });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(outcome, "error: Failed to set data for 'USERNAME'");
    ConnSettings read;
    ASSERT_TRUE(ReadConnSettings(read));
    const std::string &alias = read.alias, &user = read.userName, &pass = read.password;
    EXPECT_EQ(alias, "new");
    EXPECT_EQ(user, "old");
    EXPECT_EQ(pass, "old");
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"hklm.reg"});
}

} // namespace
