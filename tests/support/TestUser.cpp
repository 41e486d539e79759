/*
 * Runs the current executable again under another user's ids and collects how it ended. The user
 * is looked up first, then the executable is copied into a Scratch folder, a setpriv command line
 * is built and a child is forked to run it. The child's output returns through a pipe into an
 * Ended, which RerunWholeProgramAsTestUser turns into printed text and an exit code. Changing ids
 * needs root, so the lookup yields nothing for other users, and set-up problems surface as
 * FixtureError.
 */
#include "tests/support/TestUser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ulvtest {

std::string TestUserName() {
    const char *name = std::getenv("ULVANE_TEST_USER");
    // A variable that is set but empty counts as unset.
    return name && *name ? name : "ulvanetest";
}

std::optional<UserIds> RequireTestUserIds() {
    if (geteuid() != 0)
        return std::nullopt;
    const std::string name = TestUserName();
    // getpwnam returns static storage that a later lookup may overwrite, so the ids are copied out
    // at once and the pointer is not kept.
    const passwd *pw = getpwnam(name.c_str());
    if (!pw)
        throw FixtureError("the test user " + name +
                           " does not exist: run tests/support/test-user.sh as root before the "
                           "tests (scripts/test.sh does)");
    return UserIds{name, pw->pw_uid, pw->pw_gid};
}

std::vector<std::string> AsUserCommand(const UserIds &user, const std::vector<std::string> &argv) {
    // setpriv execs the program, so its process is the program itself.
    std::vector<std::string> c{"setpriv", "--reuid=" + std::to_string(user.uid),
                               "--regid=" + std::to_string(user.gid), "--clear-groups", "--"};
    // The "--" before this point ends setpriv's own options, so arguments that start with a dash
    // reach the program. For uid 1001, gid 1002 and argv {"/t/p", "-x"} the result is: setpriv
    // --reuid=1001 --regid=1002 --clear-groups -- /t/p -x.
    c.insert(c.end(), argv.begin(), argv.end());
    return c;
}

bool Ended::Succeeded() const {
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Ended::Describe() const {
    std::string how;
    // Tested first, because a killed child's status would otherwise read as a plain signal.
    if (timedOut)
        how = "killed after its time ran out";
    else if (WIFEXITED(status))
        how = "exit code " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        how = std::string("signal ") + strsignal(WTERMSIG(status));
    else
        how = "status " + std::to_string(status);
    return how + "; its output:\n" + output;
}

namespace {

// A folder of the user's own, gone with the object.
class Scratch {
public:
    explicit Scratch(const UserIds &user) {
        std::string dir =
            (std::filesystem::temp_directory_path() / "ulvane-asuser-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer.
        if (!mkdtemp(&dir[0]))
            throw FixtureError("cannot create a folder for the test user: " +
                               std::string(std::strerror(errno)));
        path_ = dir;
        if (chown(path_.c_str(), user.uid, user.gid) != 0 || chmod(path_.c_str(), 0700) != 0)
            throw FixtureError("cannot give " + path_ + " to " + user.name);
    }
    ~Scratch() {
        // With an error_code, remove_all reports failure without throwing a filesystem_error out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace

Ended RerunSelfAsTestUser(const std::vector<std::string> &args, int timeoutSeconds) {
    const std::optional<UserIds> user = RequireTestUserIds();
    if (!user)
        throw FixtureError("only root runs a program as the test user");
    Scratch scratch(*user);
    // A copy: the build folder may be closed to other users.
    const std::string program =
        scratch.path() + "/" + std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::error_code ec;
    std::filesystem::copy_file("/proc/self/exe", program, ec);
    if (ec || chown(program.c_str(), user->uid, user->gid) != 0 ||
        chmod(program.c_str(), 0755) != 0)
        throw FixtureError("cannot copy the test program to " + scratch.path());

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> command = AsUserCommand(*user, argv);
    std::vector<char *> cargv;
    // cargv points into the strings of command, which must stay unchanged until execvp.
    for (std::string &a : command)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        throw FixtureError("pipe failed");
    // Pending stdio output is written before the fork, so the child does not inherit a copy of it.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw FixtureError("fork failed");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        setenv("HOME", scratch.path().c_str(), 1);
        setenv("TMPDIR", scratch.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", scratch.path().c_str(), 1);
        execvp(cargv[0], cargv.data());
        // Descriptor 2 is the pipe by now, so this message ends up in the parent's Ended::output.
        std::fprintf(stderr, "cannot run setpriv: %s\n", std::strerror(errno));
        // _exit skips destructors and exit handlers; the child's copy of scratch must not delete
        // the folder the parent still owns.
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file.
    close(out[1]);
    Ended end;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            end.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        // A poll that timed out goes back to the top, where the deadline check kills the child.
        if (r <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        end.output.append(buf, size_t(n));
    }
    close(out[0]);
    // Reached after end of file and after the kill alike: it reaps the child and fills in the
    // status that Ended interprets.
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

int RerunWholeProgramAsTestUser(int argc, char **argv) {
    // This also ends the recursion: the rerun copy no longer has root's uid, gets -1 here and
    // carries on with its real work.
    if (geteuid() != 0)
        return -1;
    try {
        // argv[0] is dropped because RerunSelfAsTestUser puts the path of its copy there.
        const Ended end = RerunSelfAsTestUser(std::vector<std::string>(argv + 1, argv + argc));
        std::fwrite(end.output.data(), 1, end.output.size(), stdout);
        if (end.Succeeded())
            return 0;
        // The output has already gone to stdout, so only the first line of Describe is shown.
        std::fprintf(stderr, "as the test user %s: %s\n", TestUserName().c_str(),
                     end.Describe().substr(0, end.Describe().find('\n')).c_str());
        // A failure never returns 0: exit code 3 stays 3, while a child ended by a signal gives 1.
        return WIFEXITED(end.status) && WEXITSTATUS(end.status) != 0 ? WEXITSTATUS(end.status) : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace ulvtest
