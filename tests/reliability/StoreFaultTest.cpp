// Saves of the connection settings that die or run out of room: what is left
// in the store afterwards, and who may read a store the program creates.
#include "common/unGlobal.h"
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ulv;

struct Settings {
    std::string alias, user, pass;
    bool operator==(const Settings &o) const {
        return alias == o.alias && user == o.user && pass == o.pass;
    }
};

using ulvtest::PrivateStore;

// The store's bytes as they are now; "<no store>" without a file.
std::string Contents(const PrivateStore &store) {
    return store.Bytes().value_or("<no store>");
}

// The settings as the program would read them; false when the key is absent.
bool Read(Settings &s) {
    ConnSettings read;
    if (!ReadConnSettings(read))
        return false;
    s = {read.alias, read.userName, read.password};
    return true;
}

// Runs body in a child process and hands back what it wrote to the pipe and
// how it ended.
struct ChildEnd {
    int status = 0;
    std::string said;
};
template <class F> ChildEnd InChild(F body) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(out[0]);
        const std::string said = body();
        (void)!write(out[1], said.data(), said.size());
        _exit(0);
    }
    close(out[1]);
    ChildEnd end;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        end.said.append(buf, size_t(n));
    close(out[0]);
    waitpid(pid, &end.status, 0);
    return end;
}

// Long values make a save span several write calls; the Chinese login
// exercises the code page conversion on the way.
const Settings Old = {"LibODBC_old_" + std::string(6000, 'o'), "张三_old", "old-secret"};
const Settings New = {"LibODBC_new_" + std::string(6000, 'n'), "李四_new", "new-secret"};

// What else the store holds, which no save of the settings may touch.
void WriteOtherKey() {
    TRegistry reg;
    reg.SetRootKey(RootKey::LocalMachine);
    if (!reg.OpenKey("SOFTWARE\\Other", true))
        throw std::runtime_error("cannot create SOFTWARE\\Other");
    reg.WriteString("keep", "kept");
}
std::string OtherKey() {
    TRegistry reg;
    reg.SetRootKey(RootKey::LocalMachine);
    return reg.OpenKeyReadOnly("SOFTWARE\\Other") ? reg.ReadString("keep") : "<no key>";
}

// A save killed at 100 moments spread over its whole course, each time from
// the old settings: the store must still parse and hold the old or the new
// settings, each value whole, and the rest of the store as it was. Prints how
// the moments fell.
TEST(SaveKilled, AtHundredRandomMomentsStoreParsesAndEveryValueIsOldOrNew) {
    PrivateStore store;
    ASSERT_TRUE(WriteConnSettings({Old.alias, Old.user, Old.pass}));
    ASSERT_NO_THROW(WriteOtherKey());
    const std::string oldBytes = Contents(store);

    // How long one whole save takes here, so that the moments cover it.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WriteConnSettings({i % 2 ? Old.alias : New.alias, Old.user, Old.pass}));
    const auto saveUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count() /
        5;

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    // Up to 30% past the average save, so that some saves finish.
    std::uniform_int_distribution<long> delayUs(0, saveUs * 13 / 10 + 50);
    int oldWhole = 0, newWhole = 0, mixed = 0, finished = 0, strayFiles = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        store.Write(oldBytes);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[0]);
            (void)!write(go[1], "g", 1);
            try {
                WriteConnSettings({New.alias, New.user, New.pass});
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        close(go[1]);
        char c;
        ASSERT_EQ(read(go[0], &c, 1), 1);
        close(go[0]);
        usleep(useconds_t(delayUs(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the save failed: " << status;
        finished += WIFEXITED(status);
        strayFiles += !store.Strays().empty();

        Settings got;
        bool present = false;
        ASSERT_NO_THROW(present = Read(got)) << Contents(store).substr(0, 400);
        ASSERT_TRUE(present);
        EXPECT_TRUE(got.alias == Old.alias || got.alias == New.alias) << got.alias.size();
        EXPECT_TRUE(got.user == Old.user || got.user == New.user) << got.user;
        EXPECT_TRUE(got.pass == Old.pass || got.pass == New.pass) << got.pass;
        EXPECT_EQ(OtherKey(), "kept");
        if (got == Old)
            ++oldWhole;
        else if (got == New)
            ++newWhole;
        else
            ++mixed;
    }
    std::printf("[ figures  ] 100 kills over a save of ~%ld us (seed %u): old settings whole %d, "
                "new settings whole %d, old and new values mixed %d, unreadable 0; saves that "
                "finished before the kill %d; kills that left a temporary file %d\n",
                long(saveUs), seed, oldWhole, newWhole, mixed, finished, strayFiles);
    RecordProperty("old_whole", oldWhole);
    RecordProperty("new_whole", newWhole);
    RecordProperty("mixed", mixed);
    EXPECT_EQ(mixed, 0) << "a killed save left values of both settings";

    // A temporary file left by a killed save holds the login; the next save
    // must not leave it lying about.
    ASSERT_TRUE(WriteConnSettings({Old.alias, Old.user, Old.pass}));
    EXPECT_EQ(store.Strays(), std::vector<std::string>{});
}

// The three values are one set: a login of one set with the alias of
// another cannot connect. A save that dies must leave one whole set.
TEST(SaveKilled, BetweenValuesLeavesOldOrNewSettingsWhole) {
    PrivateStore store;
    ASSERT_TRUE(WriteConnSettings({Old.alias, Old.user, Old.pass}));
    const std::string oldBytes = Contents(store);
    int mixed = 0;
    for (int round = 0; round < 20; ++round) {
        store.Write(oldBytes);
        // Stops the save right after its first value reached the store: the
        // moment a SIGKILL lands in most of a save's course.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                WriteConnSettings({New.alias, New.user, New.pass});
            } catch (...) {
            }
            _exit(0);
        }
        for (int i = 0; i < 20000; ++i) {
            Settings now;
            if (Read(now) && now.alias == New.alias)
                break;
            usleep(50);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        Settings got;
        ASSERT_TRUE(Read(got));
        mixed += !(got == Old || got == New);
    }
    EXPECT_EQ(mixed, 0);
}

// A save that runs out of room (file size limit, the same write failure as
// a full disk) reports the failure and leaves the store as it was.
TEST(SaveIntoFullDisk, ReportsFailureAndLeavesStoreAndFolderAsTheyWere) {
    struct Case {
        const char *what;
        bool storeExists;
        const char *expected;
    } cases[] = {
        {"store exists", true, "Failed to set data for 'ODBCNAME'"},
        {"no store yet", false, "Failed to create key SOFTWARE\\Brenquist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PrivateStore store;
        if (c.storeExists) {
            ASSERT_TRUE(WriteConnSettings({Old.alias, Old.user, Old.pass}));
        }
        const std::string before = Contents(store);
        const ChildEnd end = InChild([&] {
            signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
            // Room for less than any new store content.
            struct rlimit lim;
            lim.rlim_cur = lim.rlim_max = c.storeExists ? 1000 : 10;
            setrlimit(RLIMIT_FSIZE, &lim);
            try {
                return std::string(
                    WriteConnSettings({New.alias, New.user, New.pass}) ? "saved" : "not opened");
            } catch (const ERegistryException &e) {
                return std::string("ERegistryException: ") + e.what();
            } catch (const std::exception &e) {
                return std::string("other: ") + e.what();
            }
        });
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        EXPECT_EQ(end.said, std::string("ERegistryException: ") + c.expected);
        EXPECT_EQ(Contents(store), before);
        EXPECT_EQ(store.Strays(), std::vector<std::string>{});
        Settings got;
        EXPECT_EQ(Read(got), c.storeExists);
        if (c.storeExists) {
            EXPECT_TRUE(got == Old);
        }
    }
}

// The store holds the login, so one the program creates is for its owner and
// group only, whatever the process umask; checked as a real other user too.
TEST(NewStore, IsCreatedWithMode0640AndOthersCannotReadIt) {
    PrivateStore store;
    const mode_t oldMask = umask(0);
    const bool saved = WriteConnSettings({"LibODBC", "sa", "marker-pw"});
    umask(oldMask);
    ASSERT_TRUE(saved);
    struct stat st;
    ASSERT_EQ(stat(store.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    if (ulvtest::IsRoot()) {
        const QString user = ulvtest::RequireTestUser();
        const ulvtest::ProcResult r =
            ulvtest::Run(QStringLiteral("cat"), {QString::fromStdString(store.Path())}, {}, user);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.out.contains("PASSWORD"));
    }
    // A rewrite keeps the mode, even with a wide-open umask.
    umask(0);
    EXPECT_TRUE(WriteConnSettings({"LibODBC", "sa", "other-pw"}));
    umask(oldMask);
    ASSERT_EQ(stat(store.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
