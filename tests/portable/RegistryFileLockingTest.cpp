// Writers of the file store that run at the same time (writers killed
// mid-save: SaveKilled in tests/reliability).
#include "portable/Registry.h"
#include "tests/portable/FileStoreUtil.h"
#include "tests/portable/StoreFixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ulv;
using namespace ulvtest;

// Forks four writers that wait on an empty pipe, lets them go at once, and has each add 25 values
// of its own to one shared key. Each value is a separate save through a new TRegistry, so the
// writers' saves can overlap many times. The parent waits for all of them and then looks for all
// 100 values.
TEST(StoreLocking, ConcurrentWritersLoseNoUpdate) {
    ScratchStore store; // no file yet: the writers also race to create it
    const int writers = 4, each = 25;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Otherwise the child's own write end would keep its read from ever reaching the end.
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {
            }
            for (int j = 0; j < each; ++j) {
                try {
                    TRegistry reg;
                    if (!Machine(reg)->OpenKey("SOFTWARE\\Brenquist\\Shared", true))
                        _exit(2);
                    // No two writers share a name, so a missing one means a lost update.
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
        // Exit code 2 means the key did not open, 3 that an exception was thrown.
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
