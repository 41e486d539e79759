/*
 * Walks the store path name by name to a folder held open and a last name in it. ResolvePlace
 * keeps a queue of names still to visit: a folder becomes the new starting point, and a link's
 * target goes to the front of the queue. The resulting Place carries the stat of the regular file
 * found, or none where the last name does not exist. RefuseForeignSecondName is a separate check
 * on a stat that the caller supplies.
 */
#include "portable/posix/StorePlace.h"

#include "portable/RegistryBackend.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulv::storefile {

namespace {

// Puts the names of path before those already waiting, in order, because a link's target must be
// walked before whatever followed the link. Empty pieces are dropped: "a//b/" put before a waiting
// c gives a, b, c.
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

// With O_NOFOLLOW a name swapped for a symbolic link after it was looked at makes the open fail
// instead of leading elsewhere.
std::shared_ptr<Fd> OpenFolderAt(int dir, const char *name) {
    auto fd =
        std::make_shared<Fd>(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd->Get() < 0)
        throw WriteFailure{};
    return fd;
}

// Whether the kernel refuses a hard link to another user's file unless its
// owner could read and write it (fs.protected_hardlinks = 1). Where it does
// not, anyone may give a file of the writer's a name at the store path.
bool HardLinksProtected() {
    // If the setting cannot be read, or is anything but 1, the answer is no, and the caller then
    // takes the stricter path.
    std::ifstream in("/proc/sys/fs/protected_hardlinks");
    int on = 0;
    return in >> on && on == 1;
}

} // namespace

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
        // A "." at the end is not skipped: it is found to be a folder and refused below. ".." is
        // opened like any other folder, so after a link it means the parent of the link's target.
        if (name == "." && !last)
            continue;
        struct stat st;
        if (::fstatat(p.dir->Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only the last name may be missing, and then p.old stays empty; a missing folder is a
            // failure. A link to a file that does not exist ends here too, with the target's
            // folder and name.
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
            // Ends loops such as a link to itself: 40 links are followed, the 41st is refused.
            if (++links > 40)
                throw WriteFailure{"the settings store " + shown + " is a chain of too many links"};
            char buf[PATH_MAX];
            const ssize_t n = ::readlinkat(p.dir->Get(), name.c_str(), buf, sizeof buf - 1);
            if (n <= 0)
                throw WriteFailure{};
            // readlinkat adds no terminator, so the length comes from n. In /a/l/s, a link l to
            // /b/c restarts at "/" with b, c, s to go; a link l to c stays in /a/ with c, s to go.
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
            // The fstatat succeeded, so errno says nothing useful here; WriteFailure copies errno
            // when it is made, so it is set first.
            errno = ENOTDIR;
            throw WriteFailure{};
        }
        p.dir = OpenFolderAt(p.dir->Get(), name.c_str());
        p.folder += name + "/";
    }
    // Reached when the last name is a link to "/": that target has no names, so the queue runs
    // empty without a file name.
    throw WriteFailure{};
}

void RefuseForeignSecondName(const Place &p, const struct stat &st) {
    // A single name passes whoever owns the file. With two names, the writer's own file passes
    // only under the kernel's protection, and another user's file, even root's, is refused.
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

} // namespace ulv::storefile
