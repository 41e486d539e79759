/*
 * Writes a new store in full to a temporary file in the store's own folder and syncs it, so that a
 * single rename or link can put it in place. A Temp owns that file and removes it when destroyed,
 * unless Kept was called after a rename. It refers to the caller's Place without copying it, so
 * the Place must outlive it.
 */
#include "portable/posix/StoreTemp.h"

#include "portable/posix/StoreRights.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ulv::storefile {

namespace {

// Temporary files are ".<store name>" + this + six random characters.
constexpr const char *TempMarker = ".ulvane-tmp-";

} // namespace

// err is passed in because removing the file may change errno. If no cause is found and the file
// is removed, why stays empty, and with ENOSPC the result still counts as OutOfRoom.
WriteFailure Temp::Failed(int err, std::string why) {
    if (why.empty())
        why = FolderAttribute(p_, err);
    const std::string left = Discard();
    if (!left.empty())
        why += (why.empty() ? "" : "; ") + left;
    return WriteFailure{why, err};
}

std::string Temp::Discard() {
    if (name_.empty())
        return {};
    std::string left;
    if (::unlinkat(p_.dir->Get(), name_.c_str(), 0) != 0 && errno != ENOENT) {
        // Saved first, since emptying the file may overwrite errno before the message is built.
        const int err = errno;
        const bool emptied =
            fd_.Get() >= 0 && ::ftruncate(fd_.Get(), 0) == 0 && ::fsync(fd_.Get()) == 0;
        left = "its temporary file " + p_.folder + name_ + " cannot be removed (" +
               std::strerror(err) + ") and is left in the folder" +
               (emptied ? ", emptied" : ", holding the new settings") + "; remove it";
    }
    // Cleared even where the removal failed, so the destructor does not try again.
    name_.clear();
    return left;
}

std::unique_ptr<Temp> WriteTemp(const Place &p, const std::string &content) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    std::string name;
    int fd = -1;
    // O_EXCL makes a name already taken fail with EEXIST, and a new one is drawn; the 102nd such
    // failure in a row gives up. Any other error ends the loop at once.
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
        // Passing the refusal through Failed removes the file and adds a note if it had to stay.
        throw temp->Failed(f.err, f.why);
    }
    // The sync comes before any rename, or a crash could leave the store's name on a file whose
    // content never reached the disk.
    if (!WriteAll(fd, content) || ::fsync(fd) != 0)
        throw temp->Failed(errno);
    return temp;
}

void RemoveStaleTemps(const Place &p, const struct stat &store) {
    const std::string prefix = "." + p.name + TempMarker;
    // closedir closes the descriptor it was given, so a copy is used and p.dir stays open. The
    // copy shares its read position with p.dir, hence the rewind.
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
        // For a store named s the prefix has 14 characters, so only names of exactly 20 are
        // considered.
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

// The file's own sync covers its content; this one covers its new name in the folder.
void SyncFolder(const Place &p) noexcept {
    ::fsync(p.dir->Get());
}

bool CreateStore(const Place &p, const std::string &text) {
    // Without an old file or access list, SetRights chooses the rights of a brand-new store.
    // Declared before temp, it is destroyed after it, as Temp's reference needs.
    const Place fresh{p.dir, p.folder, p.name, std::nullopt, {}};
    const std::unique_ptr<Temp> temp = WriteTemp(fresh, text);
    const int dir = p.dir->Get();
    if (::renameat2(dir, temp->Name().c_str(), dir, p.name.c_str(), RENAME_NOREPLACE) == 0) {
        temp->Kept();
        return true;
    }
    // Another writer was first; its store stays, and temp's destructor removes ours.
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

} // namespace ulv::storefile
