/*
 * Opens the settings store, makes sure it is a regular file within the size limit, reads it whole
 * and hands the bytes to the Document parser. LoadStore drives this through OpenNoWait and
 * ReadAll, and sorts failures into a Load value or an ERegistryException. System failures in
 * ReadAll and WriteAll come back as false with the cause in errno, so a caller must use errno
 * before another call can change it.
 */
#include "portable/posix/StoreIo.h"

#include "portable/Exceptions.h"
#include "portable/RegistryBackend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulv::storefile {

using regstore::Document;

namespace {

std::string TooLarge(const std::string &path, off_t size) {
    return "The settings store " + path + " is " + std::to_string(size) +
           " bytes long, more than a settings store may be (1 MiB); it is not read";
}

// Opens without waiting on a FIFO or taking a terminal; fstat decides after.
int OpenNoWait(const std::string &path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Only the open must not wait; later reads and writes on the descriptor block as usual. When
    // the open failed this is skipped, so errno still holds its cause.
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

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

bool Trusted(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

bool ReadAll(int fd, const std::string &shown, std::string &out) {
    struct stat st;
    // Asks the open descriptor and not the path, so the file checked here is the very file read
    // below.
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
        // The size from fstat may be out of date by now. Exactly 1048576 bytes still pass; with
        // chunks of 65536, out never grows past 1114112 bytes before this raises.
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
        // One write may take less than was asked: if 10 of 30 bytes go, the next call starts at
        // byte 10 with 20 left. Empty data succeeds without a write.
        done += size_t(n);
    }
    return true;
}

Load LoadStore(Document &doc) {
    const std::string path = RegistryBackend::StorePath();
    Fd fd(OpenNoWait(path, O_RDONLY));
    if (fd.Get() < 0) {
        // ENOTDIR means that a name on the way is not a folder, so no store can be there. On
        // Missing and Unreadable doc is left as the caller passed it.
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

} // namespace ulv::storefile
