// TRegistry off Windows: HKEY_LOCAL_MACHINE is one file in registry-export
// syntax; there is no other root.
//
// Readers take no lock: writers only ever replace the file by rename, so a
// reader sees the old or the new content whole. Writers serialise on an
// exclusive flock of the store file itself, re-read it under the lock and
// check that the path still names the locked inode (a writer that got the
// lock on a file since replaced would otherwise lose the other's update).
#include "portable/Registry.h"
#include "portable/posix/RegistryStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ULVANE_HKLM_DEFAULT
#define ULVANE_HKLM_DEFAULT "/etc/ulvane/hklm.reg"
#endif

namespace ulv {

using regstore::Document;

namespace {

// A file we create holds the login, so it is not for everyone to read.
constexpr mode_t NewStoreMode = 0640;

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

// A failed write; the caller turns it into its own message.
struct WriteFailure {};

std::string Folder(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ReadAll(int fd, std::string &out) {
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

enum class Load { Ok, Missing, Unreadable };

// The store as it is now. Missing or unreadable means no keys at all.
Load LoadStore(Document &doc) {
    const std::string path = TRegistry::StorePath();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Load::Missing;
        if (errno == EACCES || errno == EPERM)
            return Load::Unreadable;
        throw ERegistryException("Cannot read settings store " + path + ": " +
                                 std::strerror(errno));
    }
    std::string bytes;
    if (!ReadAll(fd.Get(), bytes))
        throw ERegistryException("Cannot read settings store " + path + ": " +
                                 std::strerror(errno));
    doc = Document::Parse(bytes, path);
    return Load::Ok;
}

// A store that is a symbolic link stays one: writers replace the file it names.
std::string ResolvedStorePath() {
    std::string path = TRegistry::StorePath();
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    return path;
}

// Whether a write could succeed now: the file (if any) writable and its folder
// open to new entries, as the replacement needs both.
bool StoreWritable() {
    const std::string path = ResolvedStorePath();
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0 && errno != ENOENT)
        return false;
    return ::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Writes content to a new file beside the store and returns its name; the
// caller renames or links it into place.
std::string WriteTemp(const std::string &path, const std::string &content, const struct stat *old) {
    const std::string folder = Folder(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = folder + "/." + base + ".XXXXXX";
    Fd fd(::mkstemp(&name[0]));
    if (fd.Get() < 0)
        throw WriteFailure();
    bool ok = ::fchmod(fd.Get(), old ? (old->st_mode & 07777) : NewStoreMode) == 0;
    if (ok && old) {
        // Only root may give the file away; keeping the group is allowed to
        // an owner in that group. Neither is worth failing the write over.
        if (::fchown(fd.Get(), old->st_uid, old->st_gid) != 0 &&
            ::fchown(fd.Get(), uid_t(-1), old->st_gid) != 0)
            errno = 0;
        // fchown may drop set-id bits; put the mode back.
        ok = ::fchmod(fd.Get(), old->st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd.Get(), content) && ::fsync(fd.Get()) == 0;
    if (ok)
        ok = ::close(fd.Release()) == 0;
    if (!ok) {
        ::unlink(name.c_str());
        throw WriteFailure();
    }
    return name;
}

// Temporary files of writers that died before their rename hold the login
// in full. Only the holder of the lock on the current file writes one, so
// under that lock any that exist are stale.
void RemoveStaleTemps(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string prefix =
        "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR *dir = ::opendir(Folder(path).c_str());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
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

// Re-reads the store under the writers' lock, applies change and replaces the
// file when change reports a difference. WriteFailure on any failure of the
// file system; EMalformedStore (nothing written) when the file is malformed.
template <class Change> void UpdateStore(Change change) {
    const std::string shown = TRegistry::StorePath();
    const std::string path = ResolvedStorePath();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
        if (fd.Get() < 0) {
            if (errno != ENOENT)
                throw WriteFailure();
            // No store yet: it appears whole or not at all. link() fails if
            // another writer created it meanwhile; then start over with that.
            Document doc;
            if (!change(doc))
                return;
            const std::string temp = WriteTemp(path, doc.Serialize(), nullptr);
            const int rc = ::link(temp.c_str(), path.c_str());
            const int err = errno;
            ::unlink(temp.c_str());
            if (rc == 0) {
                SyncFolder(path);
                return;
            }
            if (err == EEXIST || err == ENOENT) // ENOENT: taken for stale
                continue;
            throw WriteFailure();
        }
        if (::flock(fd.Get(), LOCK_EX) != 0)
            throw WriteFailure();
        struct stat locked, now;
        if (::fstat(fd.Get(), &locked) != 0)
            throw WriteFailure();
        if (::stat(path.c_str(), &now) != 0 || now.st_dev != locked.st_dev ||
            now.st_ino != locked.st_ino)
            continue; // replaced while we waited for the lock
        std::string bytes;
        if (!ReadAll(fd.Get(), bytes))
            throw WriteFailure();
        Document doc = Document::Parse(bytes, shown);
        if (!change(doc)) {
            // Nothing to change, but the caller asked for write access.
            if (::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                throw WriteFailure();
            return;
        }
        RemoveStaleTemps(path);
        const std::string temp = WriteTemp(path, doc.Serialize(), &locked);
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            ::unlink(temp.c_str());
            throw WriteFailure();
        }
        SyncFolder(path);
        return; // the lock goes with the old inode's descriptor
    }
    throw WriteFailure();
}

} // namespace

class RegistryBackend {
public:
    RootKey root = RootKey::CurrentUser;
    bool open = false;
    bool writable = false;
    std::vector<std::string> current;
    bool grouping = false;
    std::vector<std::pair<std::string, std::string>> pending; // name, value

    bool Machine() const { return root == RootKey::LocalMachine; }
};

namespace {

// Stores the first `count` values in one replacement of the file, up to
// the first one the store cannot hold. Returns that one's index, or
// `count`. WriteFailure when the file system refuses.
size_t StoreValues(const std::vector<std::string> &key,
                   const std::vector<std::pair<std::string, std::string>> &values, size_t count) {
    size_t bad = count;
    UpdateStore([&](Document &doc) {
        bad = count;
        for (size_t i = 0; i < count; ++i) {
            Document before = doc;
            if (!doc.SetString(key, values[i].first, values[i].second)) {
                doc = before;
                bad = i;
                break;
            }
        }
        return bad > 0;
    });
    return bad;
}

// Stores the values whole; when that fails, as many of the first ones as the
// store takes, and raises for the first one it did not.
void Flush(const std::vector<std::string> &key,
           const std::vector<std::pair<std::string, std::string>> &values) {
    if (values.empty())
        return;
    size_t bad = 0;
    try {
        bad = StoreValues(key, values, values.size());
    } catch (const WriteFailure &) {
        // All at once did not fit (a full disk, say): one more at a time.
        bad = 0;
        for (size_t k = 1; k <= values.size(); ++k) {
            try {
                bad = StoreValues(key, values, k);
            } catch (const WriteFailure &) {
                break;
            }
            if (bad < k)
                break;
        }
    }
    if (bad < values.size())
        throw ERegistryException("Failed to set data for '" + values[bad].first + "'");
}

} // namespace

TRegistry::TRegistry() : backend_(new RegistryBackend) {}

TRegistry::~TRegistry() {
    CloseKey();
}

void TRegistry::SetRootKey(RootKey root) {
    CloseKey();
    backend_->root = root;
}

RootKey TRegistry::GetRootKey() const {
    return backend_->root;
}

std::string TRegistry::StorePath() {
    const char *env = std::getenv("ULVANE_HKLM");
    return env && *env ? std::string(env) : std::string(ULVANE_HKLM_DEFAULT);
}

bool TRegistry::KeyExists(const std::string &key) {
    std::vector<std::string> names;
    if (!backend_->Machine() || !regstore::SplitKeyPath(key, names))
        return false;
    Document doc;
    return LoadStore(doc) == Load::Ok && doc.KeyExists(doc.View32(names));
}

bool TRegistry::OpenKeyReadOnly(const std::string &key) {
    CloseKey();
    std::vector<std::string> names;
    if (!backend_->Machine() || !regstore::SplitKeyPath(key, names))
        return false;
    Document doc;
    if (LoadStore(doc) != Load::Ok || !doc.KeyExists(names = doc.View32(names)))
        return false;
    backend_->open = true;
    backend_->writable = false;
    backend_->current = names;
    return true;
}

bool TRegistry::CreateKey(const std::string &key) {
    std::vector<std::string> names;
    if (!backend_->Machine() || !regstore::SplitKeyPath(key, names))
        throw ERegistryException("Failed to create key " + key);
    try {
        UpdateStore([&names](Document &doc) { return doc.CreateKey(doc.View32(names)); });
    } catch (const WriteFailure &) {
        throw ERegistryException("Failed to create key " + key);
    }
    return true;
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate) {
    CloseKey();
    std::vector<std::string> names;
    if (!backend_->Machine() || !regstore::SplitKeyPath(key, names) || !StoreWritable())
        return false;
    Document doc;
    const Load load = LoadStore(doc);
    if (load == Load::Unreadable)
        return false;
    names = doc.View32(names);
    if (load == Load::Missing || !doc.KeyExists(names)) {
        if (!canCreate)
            return false;
        try {
            UpdateStore([&names](Document &d) { return d.CreateKey(names); });
        } catch (const WriteFailure &) {
            return false;
        }
    }
    backend_->open = true;
    backend_->writable = true;
    backend_->current = names;
    return true;
}

std::string TRegistry::ReadString(const std::string &name) {
    if (!backend_->open)
        return std::string();
    Document doc;
    if (LoadStore(doc) != Load::Ok)
        return std::string();
    const regstore::Value *v = doc.FindValue(backend_->current, name);
    if (!v || v->data.empty())
        return std::string();
    if (v->type != regstore::RegSz && v->type != regstore::RegExpandSz)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return regstore::StringOf(*v);
}

void TRegistry::BeginUpdate() {
    backend_->grouping = true;
}

void TRegistry::EndUpdate() {
    backend_->grouping = false;
    std::vector<std::pair<std::string, std::string>> values;
    values.swap(backend_->pending);
    Flush(backend_->current, values);
}

void TRegistry::WriteString(const std::string &name, const std::string &value) {
    const std::string failed = "Failed to set data for '" + name + "'";
    if (!backend_->open || !backend_->writable) {
        EndUpdate(); // what came before stays stored
        throw ERegistryException(failed);
    }
    if (backend_->grouping) {
        backend_->pending.emplace_back(name, value);
        return;
    }
    const std::vector<std::string> &key = backend_->current;
    bool stored = true;
    try {
        UpdateStore([&](Document &doc) { return stored = doc.SetString(key, name, value); });
    } catch (const WriteFailure &) {
        throw ERegistryException(failed);
    }
    if (!stored)
        throw ERegistryException(failed);
}

void TRegistry::CloseKey() {
    // Values written before a key is closed are stored, grouped or not.
    if (!backend_->pending.empty()) {
        try {
            EndUpdate();
        } catch (const ERegistryException &) {
            // Closing never raises; EndUpdate is where a failure is seen.
        }
    }
    backend_->grouping = false;
    backend_->open = false;
    backend_->writable = false;
    backend_->current.clear();
}

} // namespace ulv
