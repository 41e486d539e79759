// The settings store against a hostile local user: the test user plants
// files, links, FIFOs and locks in a folder everyone may write to (mode
// 1777, like /tmp), and root saves and reads beside it. Every root call runs
// in a child with a deadline, so that a hang shows as a failure.
#include "common/unGlobal.h"
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ulv;

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<no file>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Outcome(const std::function<std::string()> &f) {
    try {
        return f();
    } catch (const Exception &e) {
        return "error: " + e.Message();
    }
}

std::string Save(const char *password = "new-secret") {
    return Outcome([&] {
        return WriteConnSettings({"LibODBC", "sa", password}) ? "saved" : "not opened";
    });
}

std::string ReadAll() {
    return Outcome([] {
        std::string got;
        ConnSettings read;
        const auto sink = [&got](const ConnSettings &s, const ConnSetting &v) {
            got += "[" + s.*v.member + "]";
        };
        return ReadConnSettings(read, sink) ? got : std::string("no key");
    });
}

// Runs f in a child process and hands back what it returned; "<hung>" when
// it did not end within the deadline.
std::string Bounded(const std::function<std::string()> &f, unsigned seconds = 60) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        alarm(seconds);
        const std::string said = f();
        (void)!write(out[1], said.data(), said.size());
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "<hung>";
    if (!WIFEXITED(status))
        return "<died: " + std::to_string(status) + ">";
    return said;
}

// The test user; tests here need root beside it.
struct Attacker {
    uid_t uid = 0;
    gid_t gid = 0;
    Attacker() {
        if (!ulvtest::IsRoot())
            throw ulvtest::FixtureError("the store attacks need root beside the test user");
        const std::optional<ulvtest::UserIds> user = ulvtest::RequireTestUserIds();
        uid = user->uid;
        gid = user->gid;
    }
    void Become() const {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(99);
    }
    // Runs f as the test user in a child; its exit code (0: done).
    int Do(const std::function<bool()> &f) const {
        const pid_t pid = fork();
        if (pid == 0) {
            Become();
            _exit(f() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A folder everyone may write to, with the store path inside it.
class OpenFolder {
public:
    OpenFolder() { chmod(store_.Folder().c_str(), 01777); }
    std::string dir() const { return store_.Folder(); }
    std::string store() const { return store_.Path(); }
    std::string at(const std::string &name) const { return dir() + "/" + name; }

private:
    ulvtest::PrivateStore store_;
};

bool MakeFile(const std::string &path, const std::string &content, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            return false;
    }
    return chmod(path.c_str(), mode) == 0;
}

struct stat LStat(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

// A file or link of the attacker's at the store path: root's save must not
// put the login where the attacker can read it, nor write through the link.
TEST(StoreAttack, StrangersFileOrLinkAtTheStorePathNeverReceivesTheLogin) {
    const Attacker attacker;
    struct Case {
        const char *what;
        std::function<void(const OpenFolder &)> plant;  // as the attacker
        std::function<void(const OpenFolder &)> before; // as root, before planting
        const char *outcome; // of root's save; "saved" or the start of the error
        mode_t mode;         // of the file saved
    } cases[] = {
        {"an empty 0666 file", [](const OpenFolder &f) { MakeFile(f.store(), "", 0666); }, nullptr,
         "saved", 0660},
        {"a second name of root's empty, world-readable file",
         [](const OpenFolder &f) { link(f.at("rootfile").c_str(), f.store().c_str()); },
         [](const OpenFolder &f) { MakeFile(f.at("rootfile"), "", 0644); }, "saved", 0640},
        {"a link to the attacker's own file",
         [](const OpenFolder &f) {
             MakeFile(f.at("mine"), "", 0666);
             symlink(f.at("mine").c_str(), f.store().c_str());
         },
         nullptr, "error: Failed to create key SOFTWARE\\Brenquist: the settings store ", 0},
        {"a link to a file only root may read",
         [](const OpenFolder &f) { symlink(f.at("rootonly").c_str(), f.store().c_str()); },
         [](const OpenFolder &f) { MakeFile(f.at("rootonly"), "", 0600); },
         "error: Failed to create key SOFTWARE\\Brenquist: the settings store ", 0},
        {"a link to a device node",
         [](const OpenFolder &f) { symlink(f.at("null").c_str(), f.store().c_str()); },
         [](const OpenFolder &f) { mknod(f.at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)); },
         "error: The settings store ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFolder folder;
        if (c.before)
            c.before(folder);
        ASSERT_EQ(attacker.Do([&] {
            c.plant(folder);
            return true;
        }),
                  0);
        const struct stat planted = LStat(folder.store());
        const std::string got = Bounded([] { return Save(); });
        EXPECT_EQ(got.substr(0, std::string(c.outcome).size()), c.outcome) << got;

        // Whatever happened, the attacker cannot read the login.
        const int read = attacker.Do([&] {
            const std::string text = Slurp(folder.store()) + Slurp(folder.at("mine"));
            return text.find(EncodeStr("new-secret")) != std::string::npos;
        });
        EXPECT_EQ(read, 1) << "the attacker read the new login";
        const struct stat now = LStat(folder.store());
        if (std::string(c.outcome) == "saved") {
            EXPECT_TRUE(S_ISREG(now.st_mode));
            EXPECT_EQ(now.st_uid, 0u);
            EXPECT_EQ(now.st_mode & 07777, c.mode);
        } else {
            EXPECT_TRUE(S_ISLNK(now.st_mode));
            EXPECT_EQ(now.st_ino, planted.st_ino);
        }
        EXPECT_EQ(Slurp(folder.at("rootonly")),
                  std::filesystem::exists(folder.at("rootonly")) ? "" : "<no file>");
        std::error_code ec;
        if (std::filesystem::exists(folder.at("null"), ec)) {
            EXPECT_TRUE(S_ISCHR(LStat(folder.at("null")).st_mode)) << "the device was replaced";
        }
    }
}

// Something other than a regular file at the store path: reading says what
// it is at once (a FIFO would block the start before any window), saving
// refuses, and the thing stays as it was.
TEST(StoreAttack, FifoOrDeviceAtTheStorePathIsRefusedWithoutWaiting) {
    const Attacker attacker;
    struct Case {
        const char *what;
        bool byAttacker;
        std::function<void(const std::string &)> make;
        const char *kind;
        mode_t type;
    } cases[] = {
        {"FIFO", true, [](const std::string &p) { mkfifo(p.c_str(), 0666); }, "a FIFO", S_IFIFO},
        {"endless device", false,
         [](const std::string &p) { mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)); },
         "a character device", S_IFCHR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFolder folder;
        if (c.byAttacker) {
            ASSERT_EQ(attacker.Do([&] {
                c.make(folder.store());
                return true;
            }),
                      0);
        } else {
            c.make(folder.store());
        }
        EXPECT_EQ(Bounded(ReadAll, 20), "error: The settings store " + folder.store() + " is " +
                                            c.kind + ", not a regular file; it is not read");
        const std::string saved = Bounded([] { return Save(); }, 20);
        EXPECT_EQ(saved, "error: The settings store " + folder.store() + " is " + c.kind +
                             ", not a regular file; it is not read");
        EXPECT_EQ(LStat(folder.store()).st_mode & S_IFMT, c.type);
    }
}

// A store far larger than any settings store is refused before it is read.
TEST(StoreAttack, OversizedStoreIsRefusedUnread) {
    OpenFolder folder;
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    const std::string comment = "; " + std::string(1000, 'x') + "\n";
    while (text.size() < (1u << 20) - comment.size())
        text += comment;
    ASSERT_TRUE(MakeFile(folder.store(), text, 0644));
    EXPECT_EQ(Bounded(ReadAll), "no key"); // just under the bound: read
    text += comment;
    ASSERT_TRUE(MakeFile(folder.store(), text, 0644));
    const std::string expected = "error: The settings store " + folder.store() + " is " +
                                 std::to_string(text.size()) +
                                 " bytes long, more than a settings store may be (1 MiB); it is "
                                 "not read";
    EXPECT_EQ(Bounded(ReadAll), expected);
    EXPECT_EQ(Bounded([] { return Save(); }), expected);
    EXPECT_EQ(Slurp(folder.store()), text);
}

// Anyone who may read the store may flock it; a save then waits a bounded
// time and says why it failed, and the store stays as it was.
TEST(StoreAttack, ReaderHoldingTheLockDelaysASaveButCannotBlockIt) {
    const Attacker attacker;
    for (int how : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(how == LOCK_EX ? "exclusive" : "shared");
        OpenFolder folder;
        ASSERT_EQ(Save("old-secret"), "saved");
        chmod(folder.store().c_str(), 0644);
        const std::string before = Slurp(folder.store());
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            attacker.Become();
            const int fd = open(folder.store().c_str(), O_RDONLY);
            const char ok = fd >= 0 && flock(fd, how) == 0 ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(done[0], &c, 1);
            _exit(0);
        }
        char ok = 0;
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, '1') << "the test user could not lock the store";
        const std::string got = Bounded([] { return Save(); }, 60);
        (void)!write(done[1], "x", 1);
        waitpid(holder, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            close(fd);
        EXPECT_EQ(got, "error: Failed to set data for 'ODBCNAME': another program holds a lock on "
                       "the settings store " +
                           folder.store() + " (waited 5 s; fuser -v names it); nothing is written");
        EXPECT_EQ(Slurp(folder.store()), before);
        EXPECT_EQ(Save(), "saved"); // once the holder is gone
    }
}

// Files in the store's folder that merely look like a writer's temporary
// file stay; only a stale one of this program's own is removed.
TEST(StoreAttack, SaveRemovesOnlyItsOwnStaleTemporaryFiles) {
    const Attacker attacker;
    OpenFolder folder;
    ASSERT_EQ(Save("old-secret"), "saved");
    const std::string mine = folder.at(".hklm.reg.ulvane-tmp-Ab12Cd");
    ASSERT_TRUE(MakeFile(mine, "a killed save's login", 0600));
    ASSERT_TRUE(MakeFile(folder.at(".hklm.reg.backup"), "the admin's copy", 0600));
    ASSERT_EQ(attacker.Do([&] {
        return MakeFile(folder.at(".hklm.reg.ulvane-tmp-Zz99Yy"), "the attacker's", 0644);
    }),
              0);
    ASSERT_EQ(link(folder.at(".hklm.reg.backup").c_str(),
                   folder.at(".hklm.reg.ulvane-tmp-Hard11").c_str()),
              0);
    ASSERT_EQ(Save(), "saved");
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_EQ(Slurp(folder.at(".hklm.reg.backup")), "the admin's copy");
    EXPECT_EQ(Slurp(folder.at(".hklm.reg.ulvane-tmp-Zz99Yy")), "the attacker's");
    EXPECT_EQ(Slurp(folder.at(".hklm.reg.ulvane-tmp-Hard11")), "the admin's copy");
}

} // namespace
