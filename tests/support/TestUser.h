// The unprivileged user that database servers and access-right tests run as
// (root ignores file modes), and the one way to run something as it. Only
// the standard library and POSIX, so that the Qt-free tests share it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ulvtest {

// A fixture that cannot be set up: tests must fail, never skip.
class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ULVANE_TEST_USER, ulvanetest unless set. tests/support/test-user.sh
// creates it once before the tests (the test command does); from then on it
// is only looked up, so programs started in parallel never race.
std::string TestUserName();

struct UserIds {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};
// As root: the test user; FixtureError saying what to run when it does not
// exist. Unprivileged we are such a user already: none.
std::optional<UserIds> RequireTestUserIds();

// The command line that runs argv as this user, without root's groups.
std::vector<std::string> AsUserCommand(const UserIds &user, const std::vector<std::string> &argv);

struct Ended {
    int status = 0; // as waitpid gives it
    bool timedOut = false;
    std::string output; // standard output and error together
    bool Succeeded() const;
    std::string Describe() const; // how it ended, then its output
};

// As root: runs this program again as the test user with these arguments,
// from a copy in a folder of the user's own that is also its home and
// temporary folder, removed afterwards. Killed after timeoutSeconds.
Ended RerunSelfAsTestUser(const std::vector<std::string> &args, int timeoutSeconds = 300);

// For a program that must run wholly as the test user: as root, reruns it
// with the same arguments, passes its output on and gives its exit code;
// otherwise -1, and the caller carries on itself.
int RerunWholeProgramAsTestUser(int argc, char **argv);

} // namespace ulvtest
