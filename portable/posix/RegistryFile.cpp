// The registry backend off Windows: HKEY_LOCAL_MACHINE is one file in
// registry-export syntax; there is no other root.
//
// Readers take no lock: writers only ever replace the file by rename, so a
// reader sees the old or the new content whole. Writers serialise on an
// exclusive flock of the store file itself, re-read it under the lock and
// check that the path still names the locked inode (a writer that got the
// lock on a file since replaced would otherwise lose the other's update).
//
// The store may sit in a folder others can write to, and the login goes into
// it, so a writer trusts nothing there that it did not make: it follows a
// symbolic link anywhere on the path only when root or the writer owns it,
// works in the folder through a descriptor from then on, never writes into
// anything but a regular file, takes mode and group only from a file of its
// own or root's, keeps such a file's access list (ACL) or refuses, takes a
// group from the folder only where root or the writer owns it, and waits a
// bounded time in all for the lock.
#include "portable/Exceptions.h"
#include "portable/RegistryBackend.h"
#include "portable/posix/RegistryStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#ifndef ULVANE_HKLM_DEFAULT
#define ULVANE_HKLM_DEFAULT "/etc/ulvane/hklm.reg"
#endif

namespace ulv {

using regstore::Document;

namespace {

// A file we create holds the login, so it is not for everyone to read.
constexpr mode_t NewStoreMode = 0640;
// A store is a few keys; anything near this is not one, and reading it whole
// before the first window would leave the operator looking at nothing.
constexpr off_t MaxStoreBytes = 1 << 20;
// Anyone who may read the store may also flock it; a save waits this long
// for such a holder, then says so.
constexpr std::chrono::milliseconds LockWait(5000);
// Temporary files are ".<store name>" + this + six random characters.
constexpr const char *TempMarker = ".ulvane-tmp-";
// A file's access list (ACL) beyond its mode, kept as the kernel gives it.
constexpr const char *AclName = "system.posix_acl_access";

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A failed write; why is empty for a plain failure of the file system (the
// caller's message says enough) and says what is wrong otherwise; err is
// errno where it failed.
struct WriteFailure {
    std::string why;
    int err = errno;
    // Out of room: a smaller save may still fit.
    bool OutOfRoom() const {
        return why.empty() && (err == ENOSPC || err == EDQUOT || err == EFBIG);
    }
};

std::string Kind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a regular file";
}

std::string UserName(uid_t uid) {
    const passwd *pw = ::getpwuid(uid);
    return (pw ? std::string(pw->pw_name) + " " : std::string()) + "(uid " + std::to_string(uid) +
           ")";
}

// Root's files and our own: nobody else could have put them there for us.
bool Trusted(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

// A reason (worded to follow "...: ") as a message of its own.
std::string Sentence(std::string why) {
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z')
        why[0] = char(why[0] - 'a' + 'A');
    return why;
}

std::string ModeText(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", unsigned(mode & 07777));
    return buf;
}

std::string TooLarge(const std::string &path, off_t size) {
    return "The settings store " + path + " is " + std::to_string(size) +
           " bytes long, more than a settings store may be (1 MiB); it is not read";
}

// Reads a regular file of at most MaxStoreBytes; false with errno set on a
// failure of the file system. Refusals raise.
bool ReadAll(int fd, const std::string &shown, std::string &out) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        throw ERegistryException("The settings store " + shown + " is " + Kind(st.st_mode) +
                                 ", not a regular file; it is not read");
    if (st.st_size > MaxStoreBytes)
        throw ERegistryException(TooLarge(shown, st.st_size));
    out.clear();
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, size_t(n));
        if (out.size() > size_t(MaxStoreBytes)) // grew while we read
            throw ERegistryException(TooLarge(shown, off_t(out.size())));
    }
}

bool WriteAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Opens without waiting on a FIFO or taking a terminal; fstat decides after.
int OpenNoWait(const std::string &path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

enum class Load { Ok, Missing, Unreadable };

// The store as it is now. Missing or unreadable means no keys at all.
Load LoadStore(Document &doc) {
    const std::string path = RegistryBackend::StorePath();
    Fd fd(OpenNoWait(path, O_RDONLY));
    if (fd.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Load::Missing;
        if (errno == EACCES || errno == EPERM)
            return Load::Unreadable;
        throw ERegistryException("Cannot read settings store " + path + ": " +
                                 std::strerror(errno));
    }
    std::string bytes;
    if (!ReadAll(fd.Get(), path, bytes))
        throw ERegistryException("Cannot read settings store " + path + ": " +
                                 std::strerror(errno));
    doc = Document::Parse(bytes, path);
    return Load::Ok;
}

// Where a write goes: a folder, reached without following any symbolic link
// but root's and the writer's, held open so that nobody can swap a folder on
// the way for another while the save goes on, and a name in it.
struct Place {
    std::shared_ptr<Fd> dir;
    std::string folder; // as reached, for messages; "" is the working folder
    std::string name;
    std::optional<struct stat> old; // the file found there, if any
    std::string acl;                // its access list, where it is kept
    std::string Path() const { return folder + name; }
    std::string Folder() const {
        return folder.empty()       ? "."
               : folder.size() == 1 ? folder
                                    : folder.substr(0, folder.size() - 1);
    }
};

void PushComponents(const std::string &path, std::deque<std::string> &todo) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    todo.insert(todo.begin(), parts.begin(), parts.end());
}

std::shared_ptr<Fd> OpenFolderAt(int dir, const char *name) {
    auto fd =
        std::make_shared<Fd>(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd->Get() < 0)
        throw WriteFailure{};
    return fd;
}

// Walks the store path one name at a time. A symbolic link anywhere on it is
// followed only when root or the writer owns it: anyone else's could send
// the save into a folder only root may write.
Place ResolvePlace() {
    const std::string shown = RegistryBackend::StorePath();
    std::deque<std::string> todo;
    PushComponents(shown, todo);
    const bool absolute = !shown.empty() && shown[0] == '/';
    Place p;
    p.folder = absolute ? "/" : "";
    p.dir = OpenFolderAt(AT_FDCWD, absolute ? "/" : ".");
    // "a/" names a folder even where "a" is a file: readers never see it.
    if (todo.empty() || shown.back() == '/')
        throw WriteFailure{"the settings store " + shown +
                           " is a folder, not a regular file; nothing is written to it"};
    for (int links = 0; !todo.empty();) {
        const std::string name = todo.front();
        todo.pop_front();
        const bool last = todo.empty();
        if (name == "." && !last)
            continue;
        struct stat st;
        if (::fstatat(p.dir->Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                p.name = name;
                return p;
            }
            throw WriteFailure{};
        }
        if (S_ISLNK(st.st_mode)) {
            const std::string link = p.folder + name;
            if (!Trusted(st.st_uid))
                throw WriteFailure{
                    last
                        ? "the settings store " + link + " is a symbolic link of user " +
                              UserName(st.st_uid) + ", neither yours nor root's; it is not followed"
                        : "the folder " + link + " on the way to the settings store " + shown +
                              " is a symbolic link of user " + UserName(st.st_uid) +
                              ", neither yours nor root's; it is not followed, nothing is "
                              "written"};
            if (++links > 40)
                throw WriteFailure{"the settings store " + shown + " is a chain of too many links"};
            char buf[PATH_MAX];
            const ssize_t n = ::readlinkat(p.dir->Get(), name.c_str(), buf, sizeof buf - 1);
            if (n <= 0)
                throw WriteFailure{};
            const std::string to(buf, size_t(n));
            if (to[0] == '/') {
                p.dir = OpenFolderAt(AT_FDCWD, "/");
                p.folder = "/";
            }
            PushComponents(to, todo);
            continue;
        }
        if (last) {
            if (!S_ISREG(st.st_mode))
                throw WriteFailure{"the settings store " + p.folder + name + " is " +
                                   Kind(st.st_mode) +
                                   ", not a regular file; nothing is written to it"};
            p.name = name;
            p.old = st;
            return p;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            throw WriteFailure{};
        }
        p.dir = OpenFolderAt(p.dir->Get(), name.c_str());
        p.folder += name + "/";
    }
    throw WriteFailure{};
}

// Whether the kernel refuses a hard link to another user's file unless its
// owner could read and write it (fs.protected_hardlinks = 1). Where it does
// not, anyone may give a file of the writer's a name at the store path.
bool HardLinksProtected() {
    std::ifstream in("/proc/sys/fs/protected_hardlinks");
    int on = 0;
    return in >> on && on == 1;
}

// A store file with a second name may be someone else's file linked into
// place (a file only root may read, say): neither read into the new store
// nor given the login. Only the writer's own file, where nobody else can
// have made the second name, goes on.
void RefuseForeignSecondName(const Place &p, const struct stat &st) {
    if (st.st_nlink <= 1 || (st.st_uid == ::geteuid() && HardLinksProtected()))
        return;
    throw WriteFailure{"the settings store " + p.Path() + " has " + std::to_string(st.st_nlink) +
                       " names (hard links) and is " +
                       (st.st_uid == ::geteuid()
                            ? std::string("a file anyone may link here (fs.protected_hardlinks "
                                          "is off)")
                            : "user " + UserName(st.st_uid) + "'s, not yours") +
                       "; it is neither read nor replaced"};
}

// What the new store file gets: the old file's group, mode and access list
// when root or the writer made it and it has no other name; else the group
// of a set-group-id folder that root or the writer owns (the Debian
// package's folder hands its group to the store this way), or failing that
// the writer's, and no more than owner and group may read and write. A
// folder of anyone else's has no say.
struct Rights {
    gid_t gid;
    mode_t mode;
    std::string acl; // the access list's attribute; empty: none
};

bool KeepsOldRights(const std::optional<struct stat> &old) {
    return old && Trusted(old->st_uid) && old->st_nlink == 1;
}

Rights WantedRights(const Place &p) {
    if (KeepsOldRights(p.old))
        return {p.old->st_gid, mode_t(p.old->st_mode & 0777), p.acl};
    gid_t gid = ::getegid();
    struct stat dir;
    if (::fstat(p.dir->Get(), &dir) == 0 && (dir.st_mode & S_ISGID) && Trusted(dir.st_uid))
        gid = dir.st_gid;
    if (!p.old)
        return {gid, NewStoreMode, {}};
    return {gid, mode_t((p.old->st_mode & 0660) | 0600), {}};
}

std::string GroupName(gid_t gid) {
    const group *gr = ::getgrgid(gid);
    return (gr ? std::string(gr->gr_name) + " " : std::string()) + "(gid " + std::to_string(gid) +
           ")";
}

// A file's access list; false with errno set where it cannot be read. None
// (or a file system without them) is an empty one.
bool GetAcl(int fd, std::string &acl) {
    acl.clear();
    while (true) {
        const ssize_t size = ::fgetxattr(fd, AclName, nullptr, 0);
        if (size < 0)
            return errno == ENODATA || errno == ENOTSUP;
        acl.resize(size_t(size));
        const ssize_t n = ::fgetxattr(fd, AclName, acl.data(), acl.size());
        if (n >= 0) {
            acl.resize(size_t(n));
            return true;
        }
        if (errno != ERANGE) // grew meanwhile: ask again
            return false;
    }
}

// The access list of the store being replaced, where the new file keeps it.
std::string OldAcl(int fd, const Place &p) {
    std::string acl;
    if (KeepsOldRights(p.old) && !GetAcl(fd, acl))
        throw WriteFailure{"the access list (ACL) of the settings store " + p.Path() +
                           " cannot be read (" + std::strerror(errno) +
                           "), so the new file could not keep it; nothing is written"};
    return acl;
}

// Sets owner group, mode and access list of a fresh, still empty file to
// what the save means before a byte of the login goes in: a setgid folder
// hands new files its group, a default access list its entries. Refuses,
// saying why, where that cannot be made so.
void SetRights(int fd, const Place &p, const std::string &temp) {
    Rights want = WantedRights(p);
    if (::fchown(fd, uid_t(-1), want.gid) != 0) {
        // An owner no longer in the kept file's group: the writer's own.
        want.gid = ::getegid();
        if (::fchown(fd, uid_t(-1), want.gid) != 0)
            throw WriteFailure{"the new settings store " + temp + " cannot be given the group " +
                               GroupName(want.gid) + " (" + std::strerror(errno) +
                               "); nothing is written"};
    }
    if (::fremovexattr(fd, AclName) != 0 && errno != ENODATA && errno != ENOTSUP)
        throw WriteFailure{"the access list that the folder " + p.Folder() +
                           " gives new files cannot be removed from the new settings store (" +
                           std::strerror(errno) + "); nothing is written"};
    if (::fchmod(fd, want.mode) != 0)
        throw WriteFailure{};
    // After the mode: the list sets the group bits to its mask, as they were.
    if (!want.acl.empty() && ::fsetxattr(fd, AclName, want.acl.data(), want.acl.size(), 0) != 0)
        throw WriteFailure{"the access list (ACL) of the settings store " + p.Path() +
                           " cannot be given to the new settings store " + temp + " (" +
                           std::strerror(errno) + "); nothing is written"};
    struct stat st;
    std::string acl;
    if (::fstat(fd, &st) != 0 || !GetAcl(fd, acl))
        throw WriteFailure{};
    if (st.st_uid != ::geteuid() || st.st_gid != want.gid || (st.st_mode & 07777) != want.mode ||
        acl != want.acl)
        throw WriteFailure{
            "the folder " + p.Folder() +
            " does not let the new settings store be made readable only as meant (owner " +
            UserName(st.st_uid) + ", group " + GroupName(st.st_gid) + ", mode " +
            ModeText(st.st_mode) +
            (acl == want.acl    ? ""
             : want.acl.empty() ? ", an access list"
             : acl.empty()      ? ", no access list where the old file has one"
                                : ", an access list other than the old file's") +
            "); nothing is written"};
}

// Why a change of the folder was refused where an attribute of the folder
// refuses it; empty otherwise.
std::string FolderAttribute(const Place &p, int err) {
    int flags = 0;
    if (err != EPERM || ::ioctl(p.dir->Get(), FS_IOC_GETFLAGS, &flags) != 0)
        return {};
    if (flags & FS_IMMUTABLE_FL)
        return "the folder " + p.Folder() +
               " is immutable (chattr +i): no file in it can be added, replaced or removed; "
               "nothing is written";
    if (flags & FS_APPEND_FL)
        return "the folder " + p.Folder() +
               " is append-only (chattr +a): no file in it can be renamed or removed, so the new "
               "settings store cannot be put in place; nothing is written";
    return {};
}

// A new file beside the store, open, removed again unless it is kept.
class Temp {
public:
    Temp(const Place &p, std::string name, int fd) : p_(p), name_(std::move(name)), fd_(fd) {}
    ~Temp() { Discard(); }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
    const std::string &Name() const { return name_; }
    // In place under another name now, or removed.
    void Kept() { name_.clear(); }

    // The failure err, its cause, and the file removed; where it cannot be
    // removed it is emptied of the login and the message names it.
    WriteFailure Failed(int err, std::string why = {}) {
        if (why.empty())
            why = FolderAttribute(p_, err);
        const std::string left = Discard();
        if (!left.empty())
            why += (why.empty() ? "" : "; ") + left;
        return WriteFailure{why, err};
    }

private:
    // Empty once the file is gone; else what is left and why.
    std::string Discard() {
        if (name_.empty())
            return {};
        std::string left;
        if (::unlinkat(p_.dir->Get(), name_.c_str(), 0) != 0 && errno != ENOENT) {
            const int err = errno;
            const bool emptied =
                fd_.Get() >= 0 && ::ftruncate(fd_.Get(), 0) == 0 && ::fsync(fd_.Get()) == 0;
            left = "its temporary file " + p_.folder + name_ + " cannot be removed (" +
                   std::strerror(err) + ") and is left in the folder" +
                   (emptied ? ", emptied" : ", holding the new settings") + "; remove it";
        }
        name_.clear();
        return left;
    }

    const Place &p_;
    std::string name_;
    Fd fd_;
};

// Writes content to a new file beside the target; the caller renames or
// links it into place and then calls Kept.
std::unique_ptr<Temp> WriteTemp(const Place &p, const std::string &content) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    std::string name;
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        name = "." + p.name + TempMarker;
        for (int i = 0; i < 6; ++i)
            name += letters[rd() % (sizeof letters - 1)];
        // Only the owner may open it while its rights are being set.
        fd = ::openat(p.dir->Get(), name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || tries > 100)) {
            const int err = errno;
            throw WriteFailure{FolderAttribute(p, err), err};
        }
    }
    auto temp = std::make_unique<Temp>(p, name, fd);
    try {
        SetRights(fd, p, p.folder + name);
    } catch (const WriteFailure &f) {
        throw temp->Failed(f.err, f.why);
    }
    if (!WriteAll(fd, content) || ::fsync(fd) != 0)
        throw temp->Failed(errno);
    return temp;
}

// Temporary files of writers that died before their rename hold the login
// in full. Only the holder of the lock on the current file writes one, so
// under that lock any of ours that exist are stale: ours by their name, a
// regular file of our own with no other link, or whose other name is the
// store itself (a writer killed between linking a new store into place and
// removing the temporary name). Anything else stays.
void RemoveStaleTemps(const Place &p, const struct stat &store) {
    const std::string prefix = "." + p.name + TempMarker;
    const int copy = ::fcntl(p.dir->Get(), F_DUPFD_CLOEXEC, 0);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    ::rewinddir(dir);
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_nlink == 1 ||
             (st.st_nlink == 2 && st.st_dev == store.st_dev && st.st_ino == store.st_ino)))
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// Best effort: the new file is in place by now, and reporting the save as
// failed would tell the operator something untrue.
void SyncFolder(const Place &p) noexcept {
    ::fsync(p.dir->Get());
}

using Clock = std::chrono::steady_clock;

std::string LockHeld(const std::string &path) {
    return "another program holds a lock on the settings store " + path + " (waited " +
           std::to_string(LockWait.count() / 1000) + " s; fuser -v names it); nothing is written";
}

void LockBy(int fd, const std::string &path, Clock::time_point until) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw WriteFailure{};
        if (Clock::now() >= until)
            throw WriteFailure{LockHeld(path)};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Opens the store for writing. Its owner may hold a lease on it: then the
// open fails at once (and asks the holder to let go); tried again until
// `until`, then refused saying who holds it.
int OpenForWrite(const Place &p, Clock::time_point until) {
    while (true) {
        const int fd = ::openat(p.dir->Get(), p.name.c_str(),
                                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != EWOULDBLOCK)
            return -1;
        if (Clock::now() >= until) {
            struct stat st;
            const bool known =
                ::fstatat(p.dir->Get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            throw WriteFailure{(known ? "user " + UserName(st.st_uid) : std::string("its owner")) +
                               " holds a lease on the settings store " + p.Path() + " (waited " +
                               std::to_string(LockWait.count() / 1000) +
                               " s; a lease is taken by a program that watches the file); "
                               "nothing is written"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether a write could succeed now: the file (if any) writable and its folder
// open to new entries, as the replacement needs both; cause, where given,
// says why not when an attribute of the folder is why.
bool StoreWritable(Clock::time_point until, std::string *cause = nullptr) {
    const Place p = ResolvePlace();
    Fd fd(OpenForWrite(p, until));
    if (fd.Get() < 0 && errno != ENOENT)
        return false;
    if (::faccessat(p.dir->Get(), ".", W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    if (cause)
        *cause = FolderAttribute(p, errno);
    return false;
}

std::string Unrewritable(const std::string &path, const Document &doc) {
    return "the settings store " + path +
           " cannot be rewritten without changing it: " + doc.NotRewritable();
}

std::string WouldBeTooLarge(const std::string &path, size_t size) {
    return "the settings store " + path + " would be " + std::to_string(size) +
           " bytes long after this save, more than a settings store may be (1 MiB); nothing is "
           "written";
}

// Puts a new store with text in place where there is none yet; false when
// another writer created one meanwhile.
bool CreateStore(const Place &p, const std::string &text) {
    const Place fresh{p.dir, p.folder, p.name, std::nullopt, {}};
    const std::unique_ptr<Temp> temp = WriteTemp(fresh, text);
    const int dir = p.dir->Get();
    if (::renameat2(dir, temp->Name().c_str(), dir, p.name.c_str(), RENAME_NOREPLACE) == 0) {
        temp->Kept();
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        throw temp->Failed(errno);
    // A file system that cannot rename without replacing: link() fails
    // where the name exists.
    if (::linkat(dir, temp->Name().c_str(), dir, p.name.c_str(), 0) == 0)
        return true;                        // the temporary name goes with the Temp
    if (errno == EEXIST || errno == ENOENT) // ENOENT: taken for stale
        return false;
    throw temp->Failed(errno);
}

// Re-reads the store under the writers' lock, applies change and replaces the
// file when change reports a difference. WriteFailure on any failure of the
// file system or refusal; EMalformedStore (nothing written) when the file is
// malformed. However often the file is replaced meanwhile, the whole save
// waits for a lock until `until` at most.
template <class Change> void UpdateStore(Change change, Clock::time_point until) {
    const std::string shown = RegistryBackend::StorePath();
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && Clock::now() >= until)
            throw WriteFailure{LockHeld(shown)};
        const Place p = ResolvePlace();
        Fd fd(OpenForWrite(p, until));
        if (fd.Get() < 0) {
            if (errno == ELOOP) // became a link since we looked
                continue;
            if (errno != ENOENT)
                throw WriteFailure{};
            // No store yet: it appears whole or not at all.
            Document doc;
            if (!change(doc))
                return;
            const std::string text = doc.Serialize();
            if (text.size() > size_t(MaxStoreBytes))
                throw WriteFailure{WouldBeTooLarge(p.Path(), text.size())};
            if (!CreateStore(p, text))
                continue; // another writer's: start over with that
            SyncFolder(p);
            return;
        }
        LockBy(fd.Get(), p.Path(), until);
        struct stat locked, now;
        if (::fstat(fd.Get(), &locked) != 0)
            throw WriteFailure{};
        if (::fstatat(p.dir->Get(), p.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != locked.st_dev || now.st_ino != locked.st_ino)
            continue; // replaced while we waited for the lock
        RemoveStaleTemps(p, locked);
        if (::fstat(fd.Get(), &locked) != 0)
            throw WriteFailure{};
        RefuseForeignSecondName(p, locked);
        std::string bytes;
        if (!ReadAll(fd.Get(), p.Path(), bytes))
            throw WriteFailure{};
        Document doc = Document::Parse(bytes, shown);
        if (!change(doc)) {
            // Nothing to change, but the caller asked for write access.
            if (::faccessat(p.dir->Get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
                throw WriteFailure{};
            return;
        }
        if (!doc.NotRewritable().empty())
            throw WriteFailure{Unrewritable(shown, doc)};
        const std::string text = doc.Serialize();
        if (text.size() > size_t(MaxStoreBytes))
            throw WriteFailure{WouldBeTooLarge(shown, text.size())};
        Place kept{p.dir, p.folder, p.name, locked, {}};
        kept.acl = OldAcl(fd.Get(), kept);
        const std::unique_ptr<Temp> temp = WriteTemp(kept, text);
        if (::renameat(p.dir->Get(), temp->Name().c_str(), p.dir->Get(), p.name.c_str()) != 0)
            throw temp->Failed(errno);
        temp->Kept();
        SyncFolder(p);
        return; // the lock goes with the old inode's descriptor
    }
}

// One change as the file applies it: key names as given (the 32-bit view
// taken in the file being changed) or as already mapped.
struct Op {
    bool createsKey = false;
    std::vector<std::string> key;
    bool mapped = false;
    std::string name, text;
};

// Applies the first `count` ops in one replacement of the file, up to the
// first one the store cannot hold. Returns how many that is.
size_t ApplyOps(const std::vector<Op> &ops, size_t count, Clock::time_point until) {
    size_t good = count;
    UpdateStore(
        [&](Document &doc) {
            bool changed = false;
            good = count;
            for (size_t i = 0; i < count; ++i) {
                const Op &op = ops[i];
                const std::vector<std::string> key = op.mapped ? op.key : doc.View32(op.key);
                if (op.createsKey) {
                    changed = doc.CreateKey(key) || changed;
                    continue;
                }
                Document before = doc;
                if (!doc.SetString(key, op.name, op.text)) {
                    doc = before;
                    good = i;
                    break;
                }
                changed = true;
            }
            return changed;
        },
        until);
    return good;
}

// ApplyOps on all of them; where they did not fit (a full disk, say) as many
// of the first as fit, each try within the same deadline. Nothing is
// written on any other failure.
size_t ApplyAsFarAsFits(const std::vector<Op> &ops, Clock::time_point until, std::string &why) {
    try {
        return ApplyOps(ops, ops.size(), until);
    } catch (const WriteFailure &f) {
        why = f.why;
        if (!f.OutOfRoom())
            return 0;
    }
    size_t stored = 0;
    for (size_t k = 1; k < ops.size(); ++k) {
        try {
            stored = ApplyOps(ops, k, until);
        } catch (const WriteFailure &g) {
            why = g.why;
            break;
        }
        if (stored < k)
            break;
    }
    return stored;
}

class FileRegistry : public RegistryBackend {
public:
    bool KeyExists(RootKey root, const std::string &key) override {
        std::vector<std::string> names;
        if (root != RootKey::LocalMachine || !regstore::SplitKeyPath(key, names))
            return false;
        Document doc;
        return LoadStore(doc) == Load::Ok && doc.KeyExists(doc.View32(names));
    }

    bool Open(RootKey root, const std::string &key, Access access) override {
        Close();
        std::vector<std::string> names;
        if (root != RootKey::LocalMachine || !regstore::SplitKeyPath(key, names))
            return false;
        if (access != Access::Read) {
            try {
                if (!StoreWritable(Deadline()))
                    return false;
            } catch (const WriteFailure &f) {
                if (f.why.empty())
                    return false;
                throw ERegistryException(Sentence(f.why));
            }
        }
        // The values of one opening come from one reading of the file, so
        // that a save going on meanwhile is seen whole or not at all.
        Document doc;
        const Load load = LoadStore(doc);
        if (load == Load::Unreadable)
            return false;
        names = doc.View32(names);
        if (access != Access::Pending && (load == Load::Missing || !doc.KeyExists(names))) {
            if (access != Access::Create)
                return false;
            std::string why;
            ApplyAsFarAsFits({Op{true, names, true, {}, {}}}, Deadline(), why);
            if (!why.empty())
                throw ERegistryException(Sentence(why));
            LoadStore(doc);
            if (!doc.KeyExists(names))
                return false;
        }
        snapshot_ = std::move(doc);
        current_ = names;
        return true;
    }

    void Close() override {
        snapshot_.reset();
        current_.clear();
    }

    bool CreateKey(RootKey root, const std::string &key, std::string &why) override {
        std::vector<std::string> names;
        if (root != RootKey::LocalMachine || !regstore::SplitKeyPath(key, names))
            return false;
        return ApplyAsFarAsFits({Op{true, names, false, {}, {}}}, Deadline(), why) == 1;
    }

    bool Query(const std::string &name, RegData &out) override {
        if (!snapshot_)
            return false;
        const regstore::Value *v = snapshot_->FindValue(current_, name);
        if (!v)
            return false;
        out.type = v->type;
        out.bytes = v->data;
        return true;
    }

    size_t SetStrings(const Values &values, std::string &why) override {
        std::vector<Op> ops;
        for (const auto &v : values)
            ops.push_back(Op{false, current_, true, v.first, v.second});
        const size_t stored = ApplyAsFarAsFits(ops, Deadline(), why);
        RefreshSnapshot();
        return stored;
    }

    bool AppliesTogether() const override { return true; }

    void BeginSave() override {
        if (!until_)
            until_ = Clock::now() + LockWait;
    }

    void EndSave() override { until_.reset(); }

    bool CanWrite(RootKey root, std::string &why) override {
        if (root != RootKey::LocalMachine)
            return false;
        try {
            return StoreWritable(Deadline(), &why);
        } catch (const WriteFailure &f) {
            why = f.why;
            return false;
        }
    }

    size_t Apply(RootKey root, const Changes &changes, std::string &why) override {
        std::vector<Op> ops;
        for (const Change &c : changes) {
            Op op{c.createsKey, {}, false, c.name, c.text};
            if (root != RootKey::LocalMachine || !regstore::SplitKeyPath(c.key, op.key))
                break; // stored: the changes before it
            ops.push_back(std::move(op));
        }
        const size_t stored = ApplyAsFarAsFits(ops, Deadline(), why);
        RefreshSnapshot();
        return stored;
    }

private:
    // The save's deadline; a change outside a save has one of its own.
    Clock::time_point Deadline() const { return until_.value_or(Clock::now() + LockWait); }

    // What this object wrote it reads back.
    void RefreshSnapshot() {
        Document doc;
        try {
            if (LoadStore(doc) == Load::Ok)
                snapshot_ = std::move(doc);
        } catch (const ERegistryException &) {
            // The next opening reports it; the old snapshot stays meanwhile.
        }
    }

    std::optional<Document> snapshot_;
    std::vector<std::string> current_;
    std::optional<Clock::time_point> until_;
};

} // namespace

std::unique_ptr<RegistryBackend> RegistryBackend::Create() {
    return std::make_unique<FileRegistry>();
}

std::string RegistryBackend::StorePath() {
    const char *env = std::getenv("ULVANE_HKLM");
    return env && *env ? std::string(env) : std::string(ULVANE_HKLM_DEFAULT);
}

} // namespace ulv
