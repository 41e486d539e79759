// The settings store against a hostile local user: the test user plants
// files, links, FIFOs and locks in a folder everyone may write to (mode
// 1777, like /tmp), and root saves and reads beside it. Every root call runs
// in a child with a deadline, so that a hang shows as a failure.
#include "common/unGlobal.h"
#include "portable/Exceptions.h"
#include "portable/Registry.h"
#include "tests/support/Outcome.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace ulv;

using ulvtest::Outcome;
using ulvtest::ReadFile;

std::string Save(const char *password = "new-secret") {
    return ulvtest::Save({"LibODBC", "sa", password});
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

// A save while the test user holds the store in a child of its own: `take`,
// run as that user, says whether it got hold; the child lets go once the
// save has returned (or failed to start).
std::string SaveWhileHeld(const Attacker &attacker, unsigned seconds,
                          const std::function<bool()> &take) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t holder = fork();
    if (holder == 0) {
        attacker.Become();
        const char ok = take() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    std::string got;
    char ok = 0;
    if (holder > 0 && read(ready[0], &ok, 1) == 1 && ok == '1')
        got = Bounded([] { return Save(); }, seconds);
    else
        ADD_FAILURE() << "the test user could not take hold of the store";
    (void)!write(done[1], "x", 1);
    if (holder > 0)
        waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
    return got;
}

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

// What is in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
std::vector<std::string> FolderEntries(const OpenFolder &folder) {
    return FolderEntries(folder.dir());
}

// Whether the kernel keeps users from linking files they could not write.
bool HardLinksProtectedHere() {
    std::ifstream in("/proc/sys/fs/protected_hardlinks");
    int on = 0;
    return in >> on && on == 1;
}

// A file or link of the attacker's at the store path: root's save must not
// put the login where the attacker can read it, nor write through the link.
TEST(StoreAttack, StrangersFileOrLinkAtTheStorePathNeverReceivesTheLogin) {
    const Attacker attacker;
    struct Case {
        const char *what;
        std::function<void(const OpenFolder &)> plant;  // as the attacker
        std::function<void(const OpenFolder &)> before; // as root, before planting
        std::string outcome; // of root's save; "saved" or the start of the error
        mode_t mode;         // of the file saved
    } cases[] = {
        {"an empty 0666 file", [](const OpenFolder &f) { MakeFile(f.store(), "", 0666); }, nullptr,
         "saved", 0660},
        {"a second name of root's empty, world-readable file",
         [](const OpenFolder &f) { link(f.at("rootfile").c_str(), f.store().c_str()); },
         [](const OpenFolder &f) { MakeFile(f.at("rootfile"), "", 0644); },
         // Where the kernel lets the attacker make it, a second name is refused.
         HardLinksProtectedHere()
             ? "saved"
             : "error: Failed to create key SOFTWARE\\Brenquist: the settings store ",
         0640},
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
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << got;

        // Whatever happened, the attacker cannot read the login.
        const int read = attacker.Do([&] {
            const std::string text = ReadFile(folder.store()) + ReadFile(folder.at("mine"));
            return text.find(EncodeStr("new-secret")) != std::string::npos;
        });
        EXPECT_EQ(read, 1) << "the attacker read the new login";
        const struct stat now = LStat(folder.store());
        if (c.outcome == "saved") {
            EXPECT_TRUE(S_ISREG(now.st_mode));
            EXPECT_EQ(now.st_uid, 0u);
            EXPECT_EQ(now.st_mode & 07777, c.mode);
        } else {
            EXPECT_EQ(now.st_mode & S_IFMT, planted.st_mode & S_IFMT);
            EXPECT_EQ(now.st_ino, planted.st_ino);
        }
        EXPECT_EQ(ReadFile(folder.at("rootonly")),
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
    EXPECT_EQ(ReadFile(folder.store()), text);
}

// A store without the settings keys: what a save has to create first.
const std::string OtherKeyOnly = "Windows Registry Editor Version 5.00\n\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"keep\"=\"kept\"\n\n";

// Anyone who may read the store may flock it; a save then waits a bounded
// time and says why it failed, naming its first change, and the store stays
// as it was, keys and all.
TEST(StoreAttack, ReaderHoldingTheLockDelaysASaveButCannotBlockIt) {
    const Attacker attacker;
    struct Case {
        int how;
        bool keys; // the settings keys are there
        const char *failed;
    } cases[] = {
        {LOCK_EX, true, "Failed to set data for 'ODBCNAME'"},
        {LOCK_SH, true, "Failed to set data for 'ODBCNAME'"},
        {LOCK_SH, false, "Failed to create key SOFTWARE\\Brenquist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.how == LOCK_EX ? "exclusive" : "shared") +
                     (c.keys ? ", keys there" : ", keys absent"));
        OpenFolder folder;
        if (c.keys) {
            ASSERT_EQ(Save("old-secret"), "saved");
        } else {
            ASSERT_TRUE(MakeFile(folder.store(), OtherKeyOnly, 0640));
        }
        chmod(folder.store().c_str(), 0644);
        const std::string before = ReadFile(folder.store());
        const std::string got = SaveWhileHeld(attacker, 60, [&] {
            const int fd = open(folder.store().c_str(), O_RDONLY);
            return fd >= 0 && flock(fd, c.how) == 0;
        });
        EXPECT_EQ(got, std::string("error: ") + c.failed +
                           ": another program holds a lock on the settings store " +
                           folder.store() + " (waited 5 s; fuser -v names it); nothing is written");
        EXPECT_EQ(ReadFile(folder.store()), before);
        EXPECT_EQ(Save(), "saved"); // once the holder is gone
    }
}

// A save that creates the keys and stores the values replaces the store
// once, within the one wait a reader holding the lock (here for 3 s) costs
// it: three replacements, each with a wait of its own, would let such a
// reader stretch the save threefold.
TEST(StoreAttack, SaveThatCreatesTheKeysReplacesTheStoreOnceWithinOneWait) {
    const Attacker attacker;
    OpenFolder folder;
    ASSERT_TRUE(MakeFile(folder.store(), OtherKeyOnly, 0644));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Both ends of each rename, so that no two events in a row are alike
    // (the kernel folds those into one).
    ASSERT_GE(inotify_add_watch(watch, folder.dir().c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        attacker.Become();
        const int fd = open(folder.store().c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_SH) != 0)
            _exit(2);
        (void)!write(ready[1], "x", 1);
        sleep(3);
        _exit(0);
    }
    char ch;
    ASSERT_EQ(read(ready[0], &ch, 1), 1);
    const std::string got = Bounded([] { return Save(); }, 8);
    int status = 0;
    waitpid(holder, &status, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(got, "saved");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int replaced = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
        for (char *at = buf; at < buf + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(at);
            replaced += (e->mask & IN_MOVED_TO) && e->len > 0 && std::string(e->name) == "hklm.reg";
            at += sizeof(inotify_event) + e->len;
        }
    close(watch);
    EXPECT_EQ(replaced, 1) << "times the store was replaced";
    EXPECT_EQ(Bounded(ReadAll), "[LibODBC][sa][new-secret]");
    EXPECT_NE(ReadFile(folder.store()).find("\"keep\"=\"kept\""), std::string::npos);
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
    EXPECT_EQ(ReadFile(folder.at(".hklm.reg.backup")), "the admin's copy");
    EXPECT_EQ(ReadFile(folder.at(".hklm.reg.ulvane-tmp-Zz99Yy")), "the attacker's");
    EXPECT_EQ(ReadFile(folder.at(".hklm.reg.ulvane-tmp-Hard11")), "the admin's copy");
}

// Runs a save in a child with the store at `path` instead of the folder's.
std::string SaveAt(const std::string &path, const char *password = "new-secret",
                   unsigned seconds = 60) {
    return Bounded(
        [&] {
            setenv("ULVANE_HKLM", path.c_str(), 1);
            return Save(password);
        },
        seconds);
}

bool AttackerReadsTheLogin(const Attacker &attacker, const std::vector<std::string> &paths) {
    return attacker.Do([&] {
        for (const std::string &p : paths)
            if (ReadFile(p).find(EncodeStr("new-secret")) != std::string::npos)
                return false;
        return true;
    }) != 0;
}

const std::string KeyOnly = "Windows Registry Editor Version 5.00\n\n" +
                            ulvtest::SettingsKeySections("\"ODBCNAME\"=\"OldDsn\"\n") + "\n";

// A symbolic link of the attacker's anywhere on the store's path, not only
// the last name: following it sends root's save into a folder only root may
// write, where a store of root's is rewritten with the new login.
TEST(StoreAttack, StrangersLinkAsAFolderOnTheStorePathIsNotFollowed) {
    const Attacker attacker;
    struct Case {
        const char *what;
        const char *link;     // made in the open folder, to the root-only folder
        const char *by;       // "attacker" or "root"
        const char *below;    // the store path below the link
        const char *linkedAs; // the link the message names, or null: saved through it
    } cases[] = {
        {"the store's own folder", "sub", "attacker", "sub/hklm.reg", "sub"},
        {"a folder two levels up", "up", "attacker", "up/inner/hklm.reg", "up"},
        {"root's own link", "sub", "root", "sub/hklm.reg", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFolder folder;
        const std::string safe = folder.at("rootonly");
        ASSERT_EQ(mkdir(safe.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((safe + "/inner").c_str(), 0700), 0);
        const std::string before = KeyOnly;
        for (const std::string &f : {safe + "/hklm.reg", safe + "/inner/hklm.reg"})
            ASSERT_TRUE(MakeFile(f, before, 0600));
        const auto plant = [&] { return symlink(safe.c_str(), folder.at(c.link).c_str()) == 0; };
        if (std::string(c.by) == "attacker") {
            ASSERT_EQ(attacker.Do(plant), 0);
        } else {
            ASSERT_TRUE(plant());
        }
        const std::string path = folder.at(c.below);
        const std::string got = SaveAt(path);
        const std::string target = safe + std::string(c.below).substr(std::strlen(c.link));
        if (c.linkedAs) {
            EXPECT_EQ(got, "error: The folder " + folder.at(c.linkedAs) +
                               " on the way to the settings store " + path +
                               " is a symbolic link of user " + ulvtest::TestUserName() + " (uid " +
                               std::to_string(attacker.uid) +
                               "), neither yours nor root's; it is not followed, nothing is "
                               "written");
            EXPECT_EQ(ReadFile(target), before) << "root's file behind the link was rewritten";
        } else {
            EXPECT_EQ(got, "saved");
            EXPECT_NE(ReadFile(target).find(EncodeStr("new-secret")), std::string::npos);
        }
        EXPECT_FALSE(AttackerReadsTheLogin(attacker, {target}));
    }
}

// What a folder hands new files: a setgid folder of the attacker's its group,
// a default access list naming the attacker its entry. Neither reaches the
// new store nor its temporary file: group and mode are the writer's (or the
// kept file's), and no access list.
TEST(StoreAttack, NewStoreTakesNeitherGroupNorAccessListFromItsFolder) {
    const Attacker attacker;
    struct Case {
        const char *what;
        std::function<std::string(const OpenFolder &)> prepare; // the store path
    } cases[] = {
        {"the attacker's setgid folder",
         [&attacker](const OpenFolder &f) {
             const std::string dir = f.at("shared");
             EXPECT_EQ(attacker.Do([&] {
                 return mkdir(dir.c_str(), 0777) == 0 && chmod(dir.c_str(), 02777) == 0;
             }),
                       0);
             return dir + "/hklm.reg";
         }},
        {"a default access list naming the attacker",
         [&attacker](const OpenFolder &f) {
             // user::rwx user:<attacker>:rw- group::r-x mask::rwx other::r-x
             struct Entry {
                 uint16_t tag, perm;
                 uint32_t id;
             } acl[] = {{0x01, 7, ~0u},
                        {0x02, 6, attacker.uid},
                        {0x04, 5, ~0u},
                        {0x10, 7, ~0u},
                        {0x20, 5, ~0u}};
             std::string value("\x02\0\0\0", 4);
             value.append(reinterpret_cast<const char *>(acl), sizeof acl);
             EXPECT_EQ(setxattr(f.dir().c_str(), "system.posix_acl_default", value.data(),
                                value.size(), 0),
                       0)
                 << std::strerror(errno);
             return f.store();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFolder folder;
        const std::string path = c.prepare(folder);
        const std::string folderOfStore = path.substr(0, path.rfind('/'));
        // The attacker reads whatever appears in the folder while root saves.
        int stop[2];
        ASSERT_EQ(pipe(stop), 0);
        const pid_t reader = fork();
        if (reader == 0) {
            attacker.Become();
            close(stop[1]);
            fcntl(stop[0], F_SETFL, O_NONBLOCK);
            for (char ch; read(stop[0], &ch, 1) != 0;) {
                for (const auto &e : std::filesystem::directory_iterator(folderOfStore))
                    if (ReadFile(e.path()).find(EncodeStr("new-secret")) != std::string::npos)
                        _exit(1);
            }
            _exit(0);
        }
        close(stop[0]);
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(SaveAt(path, i % 2 ? "old-secret" : "new-secret"), "saved");
        close(stop[1]);
        int status = 0;
        waitpid(reader, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the attacker read the login while root saved";
        const struct stat st = LStat(path);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_LT(getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), 0)
            << "the new store has an access list";
        EXPECT_FALSE(AttackerReadsTheLogin(attacker, {path}));
    }
}

// A file with a second name at the store path is someone's file linked
// there: its content is not read into the new store, nor its rights kept.
// Where the kernel lets anyone link anyone's file, that holds for root's
// files too.
TEST(StoreAttack, StoreFileWithASecondNameThatIsNotTheWritersOwnIsRefused) {
    const Attacker attacker;
    OpenFolder folder;
    ASSERT_EQ(attacker.Do([&] {
        return MakeFile(folder.at("mine"), KeyOnly, 0666) &&
               link(folder.at("mine").c_str(), folder.store().c_str()) == 0;
    }),
              0);
    const struct stat planted = LStat(folder.store());
    EXPECT_EQ(Bounded([] { return Save(); }),
              "error: Failed to set data for 'ODBCNAME': the settings store " + folder.store() +
                  " has 2 names (hard links) and is user " + ulvtest::TestUserName() + " (uid " +
                  std::to_string(attacker.uid) + ")'s, not yours; it is neither read nor replaced");
    EXPECT_EQ(LStat(folder.store()).st_ino, planted.st_ino);
    EXPECT_EQ(ReadFile(folder.store()), KeyOnly);

    // Root's own file under a second name: only where nobody else could
    // have made that name does the save go on.
    OpenFolder other;
    ASSERT_TRUE(MakeFile(other.at("rootonly"), KeyOnly, 0600));
    const bool planted2 = attacker.Do([&] {
        return link(other.at("rootonly").c_str(), other.store().c_str()) == 0;
    }) == 0;
    EXPECT_EQ(planted2, !HardLinksProtectedHere());
    if (planted2) {
        EXPECT_EQ(Bounded([] { return Save(); }),
                  "error: Failed to set data for 'ODBCNAME': the settings store " + other.store() +
                      " has 2 names (hard links) and is a file anyone may link here "
                      "(fs.protected_hardlinks is off); it is neither read nor replaced");
        EXPECT_EQ(ReadFile(other.store()), KeyOnly);
    }
}

// An attacker who keeps renaming a fresh locked file of their own over the
// store path: every attempt gets a lock on a file already replaced. The
// whole save still waits no more than the 5 s of one.
TEST(StoreAttack, LockWaitBoundsTheWholeSaveHoweverOftenTheFileIsReplaced) {
    const Attacker attacker;
    OpenFolder folder;
    int stop[2], ready[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t swapper = fork();
    if (swapper == 0) {
        attacker.Become();
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        int held = -1;
        for (int n = 0; n < 120; ++n) { // 30 s at most
            const std::string fresh = folder.at("fresh" + std::to_string(n));
            if (!MakeFile(fresh, "", 0666))
                _exit(2);
            const int fd = open(fresh.c_str(), O_RDONLY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || rename(fresh.c_str(), folder.store().c_str()))
                _exit(3);
            if (held >= 0)
                close(held); // lets the waiting save have the lock on a file replaced
            held = fd;
            if (n == 0)
                (void)!write(ready[1], "x", 1);
            char ch;
            if (read(stop[0], &ch, 1) == 0)
                _exit(0);
            usleep(250000);
        }
        _exit(0);
    }
    close(stop[0]);
    char ch;
    ASSERT_EQ(read(ready[0], &ch, 1), 1);
    const std::string got = Bounded([] { return Save(); }, 12);
    close(stop[1]);
    waitpid(swapper, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(got, "error: Failed to create key SOFTWARE\\Brenquist: another program holds a lock "
                   "on the settings store " +
                       folder.store() + " (waited 5 s; fuser -v names it); nothing is written");
}

// A save that would take the store past the size every reader refuses
// would lock everyone out: it is refused whole, the store left as it was,
// also where the keys it must create would still fit on their own.
TEST(StoreAttack, SaveThatWouldGrowTheStorePastTheLimitIsRefused) {
    struct Case {
        const char *what;
        std::string content;
        size_t room; // bytes left below 1 MiB
        const char *failed;
        const char *read; // afterwards, by everyone
    } cases[] = {
        {"keys there", KeyOnly, 40, "Failed to set data for 'ODBCNAME'", "[OldDsn][][]"},
        // The two keys take 87 bytes, with the values 182.
        {"keys absent", OtherKeyOnly, 120, "Failed to create key SOFTWARE\\Brenquist", "no key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFolder folder;
        std::string text = c.content;
        const std::string comment = "; " + std::string(1000, 'x') + "\n";
        while (text.size() + comment.size() < (1u << 20) - c.room)
            text += comment;
        text += std::string((1u << 20) - c.room - text.size() - 1, ';') + "\n";
        ASSERT_EQ(text.size(), (1u << 20) - c.room);
        ASSERT_TRUE(MakeFile(folder.store(), text, 0640));
        const std::string got = Bounded([] { return Save(); });
        const std::string start = std::string("error: ") + c.failed + ": the settings store " +
                                  folder.store() + " would be ";
        EXPECT_EQ(got.substr(0, start.size()), start) << got;
        EXPECT_NE(got.find(" bytes long after this save, more than a settings store may be (1 "
                           "MiB); nothing is written"),
                  std::string::npos)
            << got;
        EXPECT_EQ(ReadFile(folder.store()), text);
        EXPECT_EQ(Bounded(ReadAll), c.read);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"hklm.reg"});
    }
}

// The store's owner may hold a lease on it: the save then fails saying who,
// not with a bare message that reads as missing rights.
TEST(StoreAttack, LeaseOnTheStoreFailsTheSaveSayingWhoHoldsIt) {
    const Attacker attacker;
    OpenFolder folder;
    const std::string got = SaveWhileHeld(attacker, 30, [&] {
        signal(SIGIO, SIG_IGN); // the kernel's request to let go
        const bool made = MakeFile(folder.store(), "", 0666);
        const int fd = open(folder.store().c_str(), O_RDONLY);
        return made && fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    });
    EXPECT_EQ(got, "error: Failed to create key SOFTWARE\\Brenquist: user " +
                       ulvtest::TestUserName() + " (uid " + std::to_string(attacker.uid) +
                       ") holds a lease on the settings store " + folder.store() +
                       " (waited 5 s; a lease is taken by a program that watches the file); "
                       "nothing is written");
    EXPECT_EQ(Save(), "saved"); // once the holder is gone
}

// A save killed after linking its new store into place and before removing
// the temporary name leaves the store with two names; the next save removes
// the stale one and keeps the mode an administrator gave the store.
TEST(StoreAttack, SaveKilledBeforeRemovingItsTemporaryNameCostsNoMode) {
    OpenFolder folder;
    ASSERT_EQ(Save("old-secret"), "saved");
    const std::string stale = folder.at(".hklm.reg.ulvane-tmp-Kill01");
    ASSERT_EQ(link(folder.store().c_str(), stale.c_str()), 0);
    ASSERT_EQ(chmod(folder.store().c_str(), 0644), 0);
    EXPECT_EQ(Bounded([] { return Save(); }), "saved");
    EXPECT_EQ(LStat(folder.store()).st_mode & 07777, 0644u);
    EXPECT_EQ(LStat(folder.store()).st_nlink, 1u);
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// The store as root and the operators share it: root saves, the test user
// reads as an operator of the group that may read it.

// f's answer, run as the test user in a child with the store at path.
std::string AsOperator(const Attacker &user, const std::string &path,
                       const std::function<std::string()> &f) {
    return Bounded([&] {
        user.Become();
        setenv("ULVANE_HKLM", path.c_str(), 1);
        return f();
    });
}

// The store's first save in a folder like the Debian package's (root:group
// 2750): the new file gets the folder's group, so the group's members read
// it. A folder of root's without the set-group-id bit, or of anyone else's,
// gives nothing.
TEST(StoreShared, FirstSaveInTheFolderOfThePackageIsReadByItsGroup) {
    const Attacker user;
    struct Case {
        const char *what;
        bool userOwns; // the folder is the test user's, else root's
        mode_t mode;
        bool groupOfTheFolder;
        const char *read; // by the test user, as a member of the folder's group
    } cases[] = {
        {"root's setgid folder (the package's)", false, 02750, true, "[LibODBC][sa][new-secret]"},
        {"root's folder without setgid", false, 0750, false, "no key"},
        {"the test user's setgid folder", true, 02770, false, "no key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFolder open;
        const std::string dir = open.at("ulvane");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chown(dir.c_str(), c.userOwns ? user.uid : 0, user.gid), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
        const std::string path = dir + "/hklm.reg";
        ASSERT_EQ(SaveAt(path), "saved");
        const struct stat st = LStat(path);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, c.groupOfTheFolder ? user.gid : 0u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(AsOperator(user, path, ReadAll), c.read);
    }
}

// getfacl's account of a file, numeric: its owner, group and every entry.
std::string Acl(const std::string &path) {
    std::string out;
    if (FILE *p = popen(("getfacl -np '" + path + "' 2>&1").c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A store with an access list (ACL): root's save keeps it exactly, so that
// it neither lets the file's group read where the list does not nor shuts
// out a user or group the list names.
TEST(StoreShared, SaveKeepsTheStoresAccessListExactly) {
    const Attacker user;
    const std::string group = std::to_string(user.gid);
    struct Case {
        const char *what;
        bool groupIsUsers; // the file's group is the test user's, else root's
        std::string entries;
        bool reads; // the test user
    } cases[] = {
        // The mask lets the named user read, and would let the group too
        // if it became the group's bits.
        {"a named user reads, the file's group not", true, "u:65534:r,g::-", false},
        {"a named group reads", false, "g:" + group + ":r", true},
        {"a mask narrower than the group's entry", true, "g::rw,m::r", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFolder folder;
        ASSERT_EQ(Save("old-secret"), "saved");
        ASSERT_EQ(chown(folder.store().c_str(), 0, c.groupIsUsers ? user.gid : 0), 0);
        ASSERT_EQ(chmod(folder.store().c_str(), 0600), 0);
        ASSERT_EQ(std::system(("setfacl -m '" + c.entries + "' '" + folder.store() + "'").c_str()),
                  0);
        const std::string before = Acl(folder.store());
        ASSERT_NE(before.find("mask::"), std::string::npos) << before;
        const std::string readBefore = AsOperator(user, folder.store(), ReadAll);
        EXPECT_EQ(readBefore, c.reads ? "[LibODBC][sa][old-secret]" : "no key");

        EXPECT_EQ(Bounded([] { return Save(); }), "saved");
        EXPECT_EQ(Acl(folder.store()), before);
        EXPECT_EQ(AsOperator(user, folder.store(), ReadAll),
                  c.reads ? "[LibODBC][sa][new-secret]" : "no key");
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"hklm.reg"});
    }
}

// A folder on an ext4 file system of the test's own (a loop image mounted in
// a mount namespace of this process's, gone with it), where chattr works
// whatever file system /tmp is.
class Ext4Folder {
public:
    Ext4Folder() {
        if (!ulvtest::IsRoot())
            throw ulvtest::FixtureError("a loop image needs root");
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            throw ulvtest::FixtureError(std::string("no private mount namespace: ") +
                                        std::strerror(errno));
        const std::string image = scratch_.Folder() + "/ext4.img", mnt = scratch_.Folder() + "/mnt";
        if (!MakeFile(image, "", 0600) || truncate(image.c_str(), 16 << 20) != 0 ||
            mkdir(mnt.c_str(), 0755) != 0 ||
            std::system(
                ("mkfs.ext4 -q -F '" + image + "' && mount -o loop '" + image + "' '" + mnt + "'")
                    .c_str()) != 0)
            throw ulvtest::FixtureError("cannot make and mount an ext4 image in " +
                                        scratch_.Folder());
        mnt_ = mnt;
        dir_ = mnt + "/ulvane";
        mkdir(dir_.c_str(), 0755);
        setenv("ULVANE_HKLM", store().c_str(), 1);
    }
    ~Ext4Folder() {
        Chattr("-ai");
        umount2(mnt_.c_str(), MNT_DETACH);
    }
    Ext4Folder(const Ext4Folder &) = delete;
    Ext4Folder &operator=(const Ext4Folder &) = delete;
    const std::string &dir() const { return dir_; }
    std::string store() const { return dir_ + "/hklm.reg"; }
    bool Chattr(const std::string &flags) const {
        return std::system(("chattr " + flags + " '" + dir_ + "'").c_str()) == 0;
    }

private:
    ulvtest::PrivateStore scratch_; // the image and its mount point
    std::string mnt_, dir_;
};

// A folder whose attributes refuse what a save needs: the message says so,
// the store stays as it was, and a temporary file the folder keeps is left
// without the login and named.
TEST(StoreAttack, FolderAttributesThatRefuseTheSaveAreNamedAndLeaveNoLogin) {
    const char *const AppendOnly = " is append-only (chattr +a): no file in it can be renamed or "
                                   "removed, so the new settings store cannot be put in place; "
                                   "nothing is written";
    struct Case {
        const char *what;
        const char *flags;
        bool store; // there is a store with the keys already
        const char *failed;
        const char *cause;
        bool leftover; // a temporary file the folder does not let go
    } cases[] = {
        {"append-only, store there", "+a", true, "Failed to set data for 'ODBCNAME'", AppendOnly,
         true},
        {"append-only, no store yet", "+a", false, "Failed to create key SOFTWARE\\Brenquist",
         AppendOnly, true},
        {"immutable, no store yet", "+i", false, "Failed to create key SOFTWARE\\Brenquist",
         " is immutable (chattr +i): no file in it can be added, replaced or removed; nothing is "
         "written",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Ext4Folder folder;
        if (c.store) {
            ASSERT_EQ(Save("old-secret"), "saved");
        }
        const std::string before = ReadFile(folder.store());
        ASSERT_TRUE(folder.Chattr(c.flags));
        const std::string got = Bounded([] { return Save(); });
        std::string expected =
            std::string("error: ") + c.failed + ": the folder " + folder.dir() + c.cause;
        std::vector<std::string> after = FolderEntries(folder.dir());
        after.erase(std::remove(after.begin(), after.end(), "hklm.reg"), after.end());
        if (c.leftover) {
            ASSERT_EQ(after.size(), 1u) << got;
            expected += "; its temporary file " + folder.dir() + "/" + after[0] +
                        " cannot be removed (Operation not permitted) and is left in the folder, "
                        "emptied; remove it";
            EXPECT_EQ(ReadFile(folder.dir() + "/" + after[0]), "");
        } else {
            EXPECT_EQ(after, std::vector<std::string>{});
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(ReadFile(folder.store()), before);
    }
}

} // namespace
