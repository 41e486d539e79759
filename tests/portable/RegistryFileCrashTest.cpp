// Writers of the file store that die mid-save or run at the same time.
#include "common/unGlobal.h"
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "tests/portable/FileStoreUtil.h"
#include "tests/portable/StoreFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ulv;
using namespace ulvtest;

// Runs real child processes against one store file to show that saving survives a kill and
// competing writers. In the first test a child saves two settings sets in turn until SIGKILL stops
// it at a random moment, and the parent then reads the store back. In the second, several children
// start together and add values to one key, and the parent counts what is missing. Both end by
// checking that only the store file is left in its folder.
struct Settings {
    std::string alias, user, pass;
};

TEST(StoreCrash, WriterKilledAtAnyMomentLeavesEachValueOldOrNewWhole) {
    ScratchStore store;
    // Long enough that a torn or interleaved file would show.
    const Settings sets[2] = {
        {std::string(4000, 'a'), std::string(1000, 'A') + "张三", "old password"},
        {std::string(4000, 'b'), std::string(1000, 'B') + "李四", "new password"},
    };
    // A first complete set, so a child killed before its first save still leaves values that the
    // checks accept.
    ASSERT_TRUE(WriteConnSettings(sets[0].alias, sets[0].user, sets[0].pass));
    {
        // A key the writers never touch; it must survive each of their saves.
        TRegistry reg;
        ASSERT_TRUE(Machine(reg)->OpenKey("SOFTWARE\\Other", true));
        reg.WriteString("keep", "kept");
    }
    // Shown in the trace of each round, so that the delays of a failed run can be drawn again.
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Ends only by the kill or by _exit(3). Starting at 1 makes the first save use
            // sets[1], which differs from what the parent stored.
            for (unsigned k = 1;; ++k) {
                const Settings &s = sets[k % 2];
                try {
                    WriteConnSettings(s.alias, s.user, s.pass);
                } catch (...) {
                    // _exit runs no destructors, so the child cannot remove the scratch store that
                    // the parent still uses.
                    _exit(3);
                }
            }
        }
        usleep(useconds_t(delayUs(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that left through _exit(3) was not ended by a signal, so a failed save is caught
        // here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed: " << status;

        std::string alias, user, pass;
        ASSERT_NO_THROW(ASSERT_TRUE(ReadConnSettings({[&](const std::string &s) { alias = s; },
                                                      [&](const std::string &s) { user = s; },
                                                      [&](const std::string &s) { pass = s; }})));
        // Each value is compared by itself, since a kill between two of them may leave a new alias
        // beside an old user.
        EXPECT_TRUE(alias == sets[0].alias || alias == sets[1].alias) << alias.size();
        EXPECT_TRUE(user == sets[0].user || user == sets[1].user) << user.size();
        EXPECT_TRUE(pass == sets[0].pass || pass == sets[1].pass) << pass;
        TRegistry reg;
        ASSERT_TRUE(Machine(reg)->OpenKeyReadOnly("SOFTWARE\\Other"));
        EXPECT_EQ(reg.ReadString("keep"), "kept");
    }
    // The requested delays add up to at most 50 x 20 ms = 1 s; far more than that would point to a
    // save or read held up by a dead writer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A killed writer's temporary file holds the login; the next save clears it.
    ASSERT_TRUE(WriteConnSettings("x", "y", "z"));
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"hklm.reg"});
}

TEST(StoreLocking, ConcurrentWritersLoseNoUpdate) {
    ScratchStore store; // no file yet: the writers also race to create it
    const int writers = 4, each = 25;
    // Nothing is ever written to the pipe. Its closing is the starting signal.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // While any write end is open, read blocks; a child keeping its own copy would wait
            // for itself.
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {
            }
            for (int j = 0; j < each; ++j) {
                try {
                    TRegistry reg;
                    if (!Machine(reg)->OpenKey("SOFTWARE\\Brenquist\\Shared", true))
                        _exit(2);
                    // The names run from w0_0 to w3_24, 100 in all, so a save that overwrote
                    // another's leaves a name missing.
                    reg.WriteString("w" + std::to_string(w) + "_" + std::to_string(j), "v");
                } catch (...) {
                    _exit(3);
                }
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]); // all start together
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    TRegistry reg;
    ASSERT_TRUE(Machine(reg)->OpenKeyReadOnly("SOFTWARE\\Brenquist\\Shared"));
    int missing = 0;
    for (int w = 0; w < writers; ++w)
        for (int j = 0; j < each; ++j)
            missing += reg.ReadString("w" + std::to_string(w) + "_" + std::to_string(j)) != "v";
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"hklm.reg"});
}

} // namespace
