// A data source whose host name goes to a DNS server that never answers:
// the login still ends within its timeout and a second. The program runs in
// a mount namespace of its own, where /etc/resolv.conf names a silent UDP
// socket on loopback and /etc/nsswitch.conf sends host names to DNS; the
// machine's files are never touched.
#include "db/Database.h"
#include "portable/Exceptions.h"
#include "tests/support/OdbcSandbox.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace ulv;

int dnsFd = -1;
const char *const Host = "lib-db.unanswered.example";

// A UDP socket on port 53 of some 127.53.x.y that takes queries and never
// answers (the kernel queues them; nobody reads).
std::string BindSilentDns() {
    for (unsigned n = unsigned(getpid()); n < unsigned(getpid()) + 200; ++n) {
        const std::string ip =
            "127.53." + std::to_string((n >> 8) & 0xff) + "." + std::to_string(1 + n % 254);
        dnsFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        if (bind(dnsFd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return ip;
        close(dnsFd);
    }
    return std::string();
}

bool BindFile(const std::string &content, const char *over) {
    char name[] = "/tmp/ulvane-resolver-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return false;
    close(fd);
    std::ofstream(name) << content;
    const bool ok = chmod(name, 0644) == 0 && mount(name, over, nullptr, MS_BIND, nullptr) == 0;
    unlink(name); // the mount keeps the file
    return ok;
}

// The resolver as glibc has it by default (5 s a try, two tries), pointed
// at the silent socket.
bool PrivateResolver(std::string &why) {
    if (geteuid() != 0) {
        why = "needs root for a mount namespace of its own";
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("no private mount namespace: ") + std::strerror(errno);
        return false;
    }
    const std::string ip = BindSilentDns();
    if (ip.empty()) {
        why = "no free loopback address for the silent DNS server";
        return false;
    }
    if (!BindFile("nameserver " + ip + "\noptions timeout:5 attempts:2\n", "/etc/resolv.conf") ||
        !BindFile("hosts: files dns\n", "/etc/nsswitch.conf")) {
        why = std::string("cannot bind the private resolver files: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool DnsWasAsked() {
    char buf[512];
    return recv(dnsFd, buf, sizeof buf, MSG_DONTWAIT) > 0;
}

TEST(Resolver, LoginToAHostWhoseDnsServerNeverAnswersEndsWithinTheTimeoutAndASecond) {
    auto &odbc = ulvtest::OdbcSandbox::Shared();
    const QString host = QString::fromLatin1(Host);
    odbc.addDsn(QStringLiteral("PgDns"), QStringLiteral("PostgreSQL Unicode"),
                {{QStringLiteral("Servername"), host},
                 {QStringLiteral("Port"), QStringLiteral("5432")},
                 {QStringLiteral("Database"), QStringLiteral("x")},
                 {QStringLiteral("SSLmode"), QStringLiteral("disable")}});
    odbc.addDsn(QStringLiteral("MyDns"), QStringLiteral("MariaDB Unicode"),
                {{QStringLiteral("Server"), host},
                 {QStringLiteral("Port"), QStringLiteral("3306")},
                 {QStringLiteral("Database"), QStringLiteral("x")}});
    for (const char *dsn : {"PgDns", "MyDns"}) {
        SCOPED_TRACE(dsn);
        while (DnsWasAsked()) {
        }
        TDatabase db;
        db.DatabaseName = QStringLiteral("LibDB");
        db.AliasName = QString::fromLatin1(dsn);
        db.LoginTimeout = 2;
        db.SetLogin(QStringLiteral("sa"), QStringLiteral("pw"));
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> lines;
        try {
            db.Open();
        } catch (const EDBEngineError &e) {
            lines = e.Errors();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // Ended by the watchdog: the reason first, then what the driver met.
        ASSERT_FALSE(lines.empty()) << "no engine error";
        EXPECT_EQ(lines[0], "数据库服务器在2秒内没有完成登录，登录在超时后被中止");
        for (const std::string &line : lines)
            std::printf("%s: %s\n", dsn, line.c_str());
        EXPECT_TRUE(DnsWasAsked()) << "the login never reached the resolver";
        std::printf("%s: login ended after %lld ms\n", dsn,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_LT(took, std::chrono::seconds(db.LoginTimeout + 1))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread: the namespace is the calling thread's.
    std::string why;
    if (!PrivateResolver(why)) {
        std::fprintf(stderr, "reliability_resolver: %s\n", why.c_str());
        return 1;
    }
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
