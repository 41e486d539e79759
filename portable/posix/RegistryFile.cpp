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
// symbolic link only when root or the writer owns it, never writes into
// anything but a regular file, takes mode and group only from a file of its
// own or root's, and waits a bounded time for the lock.
#include "portable/Exceptions.h"
#include "portable/RegistryBackend.h"
#include "portable/posix/RegistryStore.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// caller's message says enough) and says what is wrong otherwise.
struct WriteFailure {
    std::string why;
};

std::string Folder(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// Where a write goes: the store path, or what the trusted symbolic links
// there lead to. `old` is the file found there, if any.
struct Target {
    std::string path;
    std::optional<struct stat> old;
};

Target ResolveTarget() {
    const std::string shown = RegistryBackend::StorePath();
    std::string path = shown;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return Target{path, std::nullopt};
            throw WriteFailure{};
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode))
                throw WriteFailure{"the settings store " + path + " is " + Kind(st.st_mode) +
                                   ", not a regular file; nothing is written to it"};
            return Target{path, st};
        }
        if (!Trusted(st.st_uid))
            throw WriteFailure{"the settings store " + path + " is a symbolic link of user " +
                               UserName(st.st_uid) +
                               ", neither yours nor root's; it is not followed"};
        if (hops >= 8)
            throw WriteFailure{"the settings store " + shown + " is a chain of too many links"};
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0)
            throw WriteFailure{};
        const std::string to(buf, size_t(n));
        path = !to.empty() && to[0] == '/' ? to : Folder(path) + "/" + to;
    }
}

// The mode and group a new store file gets: those of the old file when root
// or the writer made it and it has no other name, else the defaults (for a stranger's file no more
// than owner and group may read and write; the group is the folder's).
void SetModeAndGroup(int fd, const Target &t) {
    if (!t.old) {
        if (::fchmod(fd, NewStoreMode) != 0)
            throw WriteFailure{};
        return;
    }
    const struct stat &old = *t.old;
    // A second name of a file counts as a stranger's: anyone may link a
    // file of root's (an empty one reads as an empty store) into the folder.
    if (!Trusted(old.st_uid) || old.st_nlink != 1) {
        if (::fchmod(fd, (old.st_mode & 0660) | 0600) != 0)
            throw WriteFailure{};
        return;
    }
    // Keeping the group is allowed to an owner in that group and to root;
    // not worth failing the write over.
    if (::fchown(fd, uid_t(-1), old.st_gid) != 0)
        errno = 0;
    if (::fchmod(fd, old.st_mode & 0777) != 0)
        throw WriteFailure{};
}

// Writes content to a new file beside the target and returns its name; the
// caller renames or links it into place.
std::string WriteTemp(const Target &t, const std::string &content) {
    std::string name = Folder(t.path) + "/." + BaseName(t.path) + TempMarker + "XXXXXX";
    Fd fd(::mkstemp(&name[0])); // O_CREAT | O_EXCL, mode 0600
    if (fd.Get() < 0)
        throw WriteFailure{};
    try {
        SetModeAndGroup(fd.Get(), t);
        if (!WriteAll(fd.Get(), content) || ::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0)
            throw WriteFailure{};
    } catch (const WriteFailure &) {
        ::unlink(name.c_str());
        throw;
    }
    return name;
}

// Temporary files of writers that died before their rename hold the login
// in full. Only the holder of the lock on the current file writes one, so
// under that lock any of ours that exist are stale: ours by their name, a
// regular file of our own with no other link. Anything else stays.
void RemoveStaleTemps(const std::string &path) {
    const std::string prefix = "." + BaseName(path) + TempMarker;
    DIR *dir = ::opendir(Folder(path).c_str());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// Best effort: the new file is in place by now, and reporting the save as
// failed would tell the operator something untrue.
void SyncFolder(const std::string &path) noexcept {
    Fd dir(::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

void LockWithin(int fd, const std::string &path) {
    const auto until = std::chrono::steady_clock::now() + LockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw WriteFailure{};
        if (std::chrono::steady_clock::now() >= until)
            throw WriteFailure{"another program holds a lock on the settings store " + path +
                               " (waited " + std::to_string(LockWait.count() / 1000) +
                               " s; fuser -v names it); nothing is written"};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether a write could succeed now: the file (if any) writable and its folder
// open to new entries, as the replacement needs both.
bool StoreWritable() {
    const Target t = ResolveTarget();
    Fd fd(OpenNoWait(t.path, O_RDWR | O_NOFOLLOW));
    if (fd.Get() < 0 && errno != ENOENT)
        return false;
    return ::faccessat(AT_FDCWD, Folder(t.path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string Unrewritable(const std::string &path, const Document &doc) {
    return "the settings store " + path +
           " cannot be rewritten without changing it: " + doc.NotRewritable();
}

// Re-reads the store under the writers' lock, applies change and replaces the
// file when change reports a difference. WriteFailure on any failure of the
// file system or refusal; EMalformedStore (nothing written) when the file is
// malformed.
template <class Change> void UpdateStore(Change change) {
    const std::string shown = RegistryBackend::StorePath();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const Target t = ResolveTarget();
        Fd fd(OpenNoWait(t.path, O_RDWR | O_NOFOLLOW));
        if (fd.Get() < 0) {
            if (errno == ELOOP) // became a link since we looked
                continue;
            if (errno != ENOENT)
                throw WriteFailure{};
            // No store yet: it appears whole or not at all. link() fails if
            // another writer created it meanwhile; then start over with that.
            Document doc;
            if (!change(doc))
                return;
            const std::string temp = WriteTemp(Target{t.path, std::nullopt}, doc.Serialize());
            const int rc = ::link(temp.c_str(), t.path.c_str());
            const int err = errno;
            ::unlink(temp.c_str());
            if (rc == 0) {
                SyncFolder(t.path);
                return;
            }
            if (err == EEXIST || err == ENOENT) // ENOENT: taken for stale
                continue;
            throw WriteFailure{};
        }
        LockWithin(fd.Get(), t.path);
        struct stat locked, now;
        if (::fstat(fd.Get(), &locked) != 0)
            throw WriteFailure{};
        if (::lstat(t.path.c_str(), &now) != 0 || now.st_dev != locked.st_dev ||
            now.st_ino != locked.st_ino)
            continue; // replaced while we waited for the lock
        std::string bytes;
        if (!ReadAll(fd.Get(), t.path, bytes))
            throw WriteFailure{};
        Document doc = Document::Parse(bytes, shown);
        if (!change(doc)) {
            // Nothing to change, but the caller asked for write access.
            if (::faccessat(AT_FDCWD, Folder(t.path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                throw WriteFailure{};
            return;
        }
        if (!doc.NotRewritable().empty())
            throw WriteFailure{Unrewritable(shown, doc)};
        RemoveStaleTemps(t.path);
        const std::string temp = WriteTemp(Target{t.path, locked}, doc.Serialize());
        if (::rename(temp.c_str(), t.path.c_str()) != 0) {
            ::unlink(temp.c_str());
            throw WriteFailure{};
        }
        SyncFolder(t.path);
        return; // the lock goes with the old inode's descriptor
    }
    throw WriteFailure{};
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
                if (!StoreWritable())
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
        if (load == Load::Missing || !doc.KeyExists(names)) {
            if (access != Access::Create)
                return false;
            try {
                UpdateStore([&names](Document &d) { return d.CreateKey(names); });
            } catch (const WriteFailure &f) {
                if (f.why.empty())
                    return false;
                throw ERegistryException(Sentence(f.why));
            }
            LoadStore(doc);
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
        try {
            UpdateStore([&names](Document &doc) { return doc.CreateKey(doc.View32(names)); });
        } catch (const WriteFailure &f) {
            why = f.why;
            return false;
        }
        return true;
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
        size_t stored = 0;
        try {
            stored = StoreValues(values, values.size());
        } catch (const WriteFailure &f) {
            // All at once did not fit (a full disk, say): one more at a time.
            why = f.why;
            stored = 0;
            for (size_t k = 1; why.empty() && k <= values.size(); ++k) {
                try {
                    stored = StoreValues(values, k);
                } catch (const WriteFailure &g) {
                    why = g.why;
                    break;
                }
                if (stored < k)
                    break;
            }
        }
        RefreshSnapshot();
        return stored;
    }

private:
    // Stores the first `count` values in one replacement of the file, up to
    // the first one the store cannot hold. Returns how many that is.
    size_t StoreValues(const Values &values, size_t count) {
        size_t good = count;
        UpdateStore([&](Document &doc) {
            good = count;
            for (size_t i = 0; i < count; ++i) {
                Document before = doc;
                if (!doc.SetString(current_, values[i].first, values[i].second)) {
                    doc = before;
                    good = i;
                    break;
                }
            }
            return good > 0;
        });
        return good;
    }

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
