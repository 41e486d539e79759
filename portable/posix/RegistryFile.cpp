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
#include "portable/posix/StoreIo.h"
#include "portable/posix/StoreLock.h"
#include "portable/posix/StorePlace.h"
#include "portable/posix/StoreRights.h"
#include "portable/posix/StoreTemp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef ULVANE_HKLM_DEFAULT
#define ULVANE_HKLM_DEFAULT "/etc/ulvane/hklm.reg"
#endif

namespace ulv {

using regstore::Document;

namespace {

using namespace storefile;

// A reason (worded to follow "...: ") as a message of its own.
std::string Sentence(std::string why) {
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z')
        why[0] = char(why[0] - 'a' + 'A');
    return why;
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
