#include "portable/posix/StoreRights.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ulv::storefile {

namespace {

// A file we create holds the login, so it is not for everyone to read.
constexpr mode_t NewStoreMode = 0640;
// A file's access list (ACL) beyond its mode, kept as the kernel gives it.
constexpr const char *AclName = "system.posix_acl_access";

std::string ModeText(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", unsigned(mode & 07777));
    return buf;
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

} // namespace

std::string OldAcl(int fd, const Place &p) {
    std::string acl;
    if (KeepsOldRights(p.old) && !GetAcl(fd, acl))
        throw WriteFailure{"the access list (ACL) of the settings store " + p.Path() +
                           " cannot be read (" + std::strerror(errno) +
                           "), so the new file could not keep it; nothing is written"};
    return acl;
}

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

} // namespace ulv::storefile
