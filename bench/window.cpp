// The whole program as the operator starts it, on a private X server, side
// by side with its peers in one run: each figure is the ratio within a pair
// of runs, shown as min / median / max over the pairs; a goal is judged on
// the median.
//   bench_window [pairs]   (default 9)
// The program is ULVANE_BENCH_PROGRAM when set (an older build, say), else
// the one built here.
//   S1  start to the rename window painted, 1,000 names, against the plain-Qt
//       peer showing the same two designs with no database (goal 1.3), and
//       against the same-work peer: the same designs and fonts, the names
//       through QODBC from the same file into Qt's own boxes
//   X1  its window asked to close to the process gone, against the peer's;
//       the goal (100 ms) is on the program's own median
//   M1  what the lists cost at rest: resident memory with 100,000 names less
//       that with 1,000, over the UTF-16 size of the names added (goal 2.5)
//   X2  the same on PostgreSQL and on MariaDB (servers of their own on
//       loopback, the login from the settings store), against the peer
//   M2  1,000,000 names: start to painted, over the listing alone (the same
//       open and listing in a process of its own, no window) (goal 2); and
//       the program's peak resident memory (goal 120 MB)
#include "data/DeptOps.h"
#include "db/Database.h"
#include "db/TQuery.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/ServerDb.h"
#include "tests/support/SqliteDb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include "bench/Figures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using ulvbench::FillNames;
using ulvbench::Of;
using ulvbench::Spread;

long StatusKb(pid_t pid, const char *field) {
    return ulvbench::StatusKb(std::to_string(pid), field);
}

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Thrown, not exit(): the servers and the X server this run started are
// stopped by their destructors on the way out.
struct Failed {};

[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "bench_window: %s\n", what.c_str());
    throw Failed{};
}

const char *const kTitle = "批量修改单位名称";

// Just enough of the X protocol to find a process's window, read what it
// shows, and ask it to close as a window manager would.
class X {
public:
    X() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            Die("cannot reach the X server");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        pid_ = Atom("_NET_WM_PID");
        name_ = Atom("_NET_WM_NAME");
        protocols_ = Atom("WM_PROTOCOLS");
        delete_ = Atom("WM_DELETE_WINDOW");
    }
    ~X() { xcb_disconnect(c_); }

    // The viewable top-level window of `pid` with the rename window's title.
    xcb_window_t Find(pid_t pid) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr), &free);
        if (!tree)
            return 0;
        const xcb_window_t *kids = xcb_query_tree_children(tree.get());
        for (int i = 0, n = xcb_query_tree_children_length(tree.get()); i < n; ++i) {
            const xcb_window_t w = kids[i];
            if (Property(w, pid_, XCB_ATOM_CARDINAL) !=
                std::string(reinterpret_cast<const char *>(&pid), 4))
                continue;
            if (Property(w, name_, XCB_GET_PROPERTY_TYPE_ANY) != kTitle)
                continue;
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> a(
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr),
                &free);
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
                return w;
        }
        return 0;
    }

    std::string Image(xcb_window_t w) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> g(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr), &free);
        if (!g)
            return {};
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> img(
            xcb_get_image_reply(
                c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u),
                nullptr),
            &free);
        if (!img)
            return {};
        return std::string(reinterpret_cast<const char *>(xcb_get_image_data(img.get())),
                           size_t(xcb_get_image_data_length(img.get())));
    }

    void AskToClose(xcb_window_t w) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = protocols_;
        ev.data.data32[0] = delete_;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
        xcb_flush(c_);
    }

private:
    xcb_atom_t Atom(const char *name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name),
                                  nullptr),
            &free);
        return r ? r->atom : 0;
    }
    std::string Property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, 256), nullptr),
            &free);
        if (!r)
            return {};
        return std::string(static_cast<const char *>(xcb_get_property_value(r.get())),
                           size_t(xcb_get_property_value_length(r.get())));
    }

    xcb_connection_t *c_;
    xcb_window_t root_;
    xcb_atom_t pid_, name_, protocols_, delete_;
};

pid_t Spawn(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        Die("cannot start " + argv[0]);
    return pid;
}

// Waits for the process's end; true when it ended with status 0. `peakKb`:
// the most it ever had resident; `cpuMs`: the processor time it used.
bool Reap(pid_t pid, double timeoutMs, long *peakKb = nullptr, double *cpuMs = nullptr) {
    const auto start = Clock::now();
    for (;;) {
        int status = 0;
        struct rusage usage {};
        const pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) {
            if (peakKb)
                *peakKb = usage.ru_maxrss;
            if (cpuMs)
                *cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (r < 0 && errno != EINTR)
            return false;
        if (MsSince(start) > timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            Die("a process did not end in time");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct Run {
    double paintedMs = 0; // start to the window as it settles
    double exitMs = 0;    // asked to close to the process gone
    long rssKb = 0;       // resident once painted
    long peakKb = 0;      // the most it was resident until then
    double cpuMs = 0;     // processor time over the whole run
};

// One run of a windowed program: started, painted, measured, closed. With
// an empty `reference` the settled picture is learnt and stored there.
Run RunWindowed(X &x, const std::string &program, std::string &reference) {
    Run r;
    const auto start = Clock::now();
    const pid_t pid = Spawn({program});
    xcb_window_t w = 0;
    for (;;) {
        if (MsSince(start) > 120000) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            Die(program + ": the window was never painted");
        }
        if (!w)
            w = x.Find(pid);
        if (w) {
            const std::string now = x.Image(w);
            if (reference.empty()) {
                // Learning: the picture that stays the same for half a second.
                std::string last = now;
                auto since = Clock::now();
                while (MsSince(since) < 500) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    const std::string again = x.Image(w);
                    if (again != last) {
                        last = again;
                        since = Clock::now();
                    }
                }
                reference = last;
                r.paintedMs = MsSince(start);
                break;
            }
            if (!now.empty() && now == reference) {
                r.paintedMs = MsSince(start);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    r.rssKb = StatusKb(pid, "VmRSS:");
    r.peakKb = StatusKb(pid, "VmHWM:");
    const auto closing = Clock::now();
    x.AskToClose(w);
    if (!Reap(pid, 30000, nullptr, &r.cpuMs))
        Die(program + " did not end cleanly");
    r.exitMs = MsSince(closing);
    return r;
}

// The listing alone: this program again, opening and listing as the
// program does, then ending.
double RunListing(const std::string &self, long *peakKb = nullptr) {
    const auto start = Clock::now();
    const pid_t pid = Spawn({self, "--list"});
    if (!Reap(pid, 120000, peakKb))
        Die("the listing failed");
    return MsSince(start);
}

int ListOnly() {
    try {
        ulv::TDatabase db;
        db.DatabaseName = QStringLiteral("LibDB");
        db.AliasName = QStringLiteral("LibODBC");
        db.Open();
        ulv::TQuery q(QStringLiteral("LibDB"));
        qsizetype n = 0;
        ulv::ListDeptNames(q, [&](const QString &) { ++n; });
        return n > 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "listing: %s\n", e.what());
        return 1;
    }
}

// One figure; a goal of 0 is a figure shown for reference only.
void Line(const char *label, const char *what, const std::vector<double> &values, double goal) {
    const Spread s = Of(values);
    std::printf("%-3s %-52s %9.3f %9.3f %9.3f", label, what, s.min, s.median, s.max);
    if (goal > 0)
        std::printf(" %8.2f  %s", goal, s.median <= goal ? "ok" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

// ULVANE_BENCH_STEPAPI=0 measures the data source without it.
QString StepApi() {
    return qEnvironmentVariable("ULVANE_BENCH_STEPAPI") == QLatin1String("0") ? QStringLiteral("0")
                                                                              : QStringLiteral("1");
}

int Bench(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        QCoreApplication app(argc, argv);
        return ListOnly();
    }
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const char *override = std::getenv("ULVANE_BENCH_PROGRAM");
    const std::string program = override && *override ? override : ULVANE_BINARY;
    const std::string peer = ULVANE_PEER;
    const std::string peerNames = ULVANE_PEER_NAMES;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    ulvtest::XServer xserver;
    QTemporaryDir home;
    // No settings key: the program opens data source LibODBC.
    qputenv("ULVANE_HKLM", home.filePath(QStringLiteral("hklm.reg")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    qunsetenv("QT_QPA_PLATFORM");
    auto &sandbox = ulvtest::OdbcSandbox::Shared();
    ulvtest::SqliteDb small(QStringLiteral("Names1k"));
    ulvtest::SqliteDb medium(QStringLiteral("Names100k"));
    ulvtest::SqliteDb large(QStringLiteral("Names1M"));
    const qint64 smallBytes = FillNames(small, 1000);
    const qint64 mediumBytes = FillNames(medium, 100000);
    FillNames(large, 1000000);
    // Every run is a new process, so LibODBC may mean another file each time.
    // StepAPI as the administrator's guide advises for large registers: the driver then
    // hands over rows as SQLite steps instead of copying the whole result.
    const auto use = [&](const ulvtest::SqliteDb &db) {
        sandbox.addDsn(QStringLiteral("LibODBC"), QStringLiteral("SQLite3"),
                       {{QStringLiteral("Database"), db.file()},
                        {QStringLiteral("Timeout"), QStringLiteral("10000")},
                        {QStringLiteral("StepAPI"), StepApi()}});
    };

    // The servers: the login reaches the program through the store.
    ulvtest::PostgresServer pg(QStringLiteral("NamesPG"));
    ulvtest::MariaDbServer maria(QStringLiteral("NamesMaria"));
    const auto storeFor = [&](ulvtest::TestDb &db, const QString &name) {
        db.exec(QStringLiteral("insert into lib_people (pe_name, pe_deptment) values ") + [&] {
            QStringList rows;
            for (int i = 0; i < 1000; ++i)
                rows << QStringLiteral("('p%1', %2)")
                            .arg(i)
                            .arg(db.literal(
                                QStringLiteral("部门名称%1").arg(i, 8, 10, QLatin1Char('0'))));
            return rows.join(QLatin1Char(','));
        }());
        const std::string lines = "\"ODBCNAME\"=\"" + db.dsn().toStdString() +
                                  "\"\n\"USERNAME\"=\"" + ulvtest::StoredLogin(db.user()) +
                                  "\"\n\"PASSWORD\"=\"" + ulvtest::StoredLogin(db.password()) +
                                  "\"\n";
        const QString path = home.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(ulvtest::StoreText(lines.c_str())) < 0)
            Die("cannot write the store");
        return path;
    };
    const QString pgStore = storeFor(pg, QStringLiteral("pg.reg"));
    const QString mariaStore = storeFor(maria, QStringLiteral("maria.reg"));
    const QByteArray noStore = home.filePath(QStringLiteral("hklm.reg")).toUtf8();

    X x;
    std::string refProgram, refPeer, refPeerNames;
    use(small);
    RunWindowed(x, program, refProgram);
    RunWindowed(x, peer, refPeer);
    RunWindowed(x, peerNames, refPeerNames);
    RunListing(self);

    // Close to gone on a server, against the peer.
    const auto serverExit = [&](const QString &store, std::vector<double> &own,
                                std::vector<double> &ratio) {
        std::string ref;
        qputenv("ULVANE_HKLM", store.toUtf8());
        RunWindowed(x, program, ref);
        for (int p = 0; p < pairs; ++p) {
            qputenv("ULVANE_HKLM", store.toUtf8());
            const Run ours = RunWindowed(x, program, ref);
            qputenv("ULVANE_HKLM", noStore);
            const Run theirs = RunWindowed(x, peer, refPeer);
            own.push_back(ours.exitMs);
            ratio.push_back(ours.exitMs / theirs.exitMs);
        }
        qputenv("ULVANE_HKLM", noStore);
    };
    std::vector<double> pgExit, pgExitRatio, mariaExit, mariaExitRatio;
    serverExit(pgStore, pgExit, pgExitRatio);
    serverExit(mariaStore, mariaExit, mariaExitRatio);
    // A session the program left without closing it shows in the server's log.
    const int pgUnclean = int(pg.serverLog().count("unexpected EOF on client connection"));
    const int mariaUnclean = int(maria.serverLog().count("Aborted connection"));
    std::vector<double> cpuSame, cpuPlain, startSame, start, exitRatio, exitOwn, exitPeer, memory,
        show1M, peak1M, own1M, list1M, listPeak1M;
    for (int p = 0; p < pairs; ++p) {
        // Which side goes first alternates from pair to pair.
        Run ours, theirs, same;
        use(small);
        if (p % 2) {
            theirs = RunWindowed(x, peer, refPeer);
            same = RunWindowed(x, peerNames, refPeerNames);
            ours = RunWindowed(x, program, refProgram);
        } else {
            ours = RunWindowed(x, program, refProgram);
            same = RunWindowed(x, peerNames, refPeerNames);
            theirs = RunWindowed(x, peer, refPeer);
        }
        start.push_back(ours.paintedMs / theirs.paintedMs);
        startSame.push_back(ours.paintedMs / same.paintedMs);
        cpuPlain.push_back(ours.cpuMs / theirs.cpuMs);
        cpuSame.push_back(ours.cpuMs / same.cpuMs);
        exitOwn.push_back(ours.exitMs);
        exitPeer.push_back(theirs.exitMs);
        exitRatio.push_back(ours.exitMs / theirs.exitMs);

        Run big;
        use(medium);
        big = RunWindowed(x, program, refProgram);
        memory.push_back(double(big.rssKb - ours.rssKb) * 1024.0 /
                         double(mediumBytes - smallBytes));

        use(large);
        double listed;
        long listPeak = 0;
        Run huge;
        if (p % 2) {
            listed = RunListing(self, &listPeak);
            huge = RunWindowed(x, program, refProgram);
        } else {
            huge = RunWindowed(x, program, refProgram);
            listed = RunListing(self, &listPeak);
        }
        listPeak1M.push_back(double(listPeak) / 1024.0);
        show1M.push_back(huge.paintedMs / listed);
        own1M.push_back(huge.paintedMs);
        list1M.push_back(listed);
        peak1M.push_back(double(huge.peakKb) / 1024.0);
        std::fprintf(stderr,
                     "pair %d: start %.1f/%.1f/%.1f ms (cpu %.1f/%.1f/%.1f ms), exit %.1f/%.1f ms, "
                     "RSS 1k %ld kB, "
                     "100k %ld kB, 1M %.0f ms (listing %.0f ms), peak %ld kB (1k: %ld kB), 1M at "
                     "rest %ld kB\n",
                     p + 1, ours.paintedMs, theirs.paintedMs, same.paintedMs, ours.cpuMs,
                     theirs.cpuMs, same.cpuMs, ours.exitMs, theirs.exitMs, ours.rssKb, big.rssKb,
                     huge.paintedMs, listed, huge.peakKb, ours.peakKb, huge.rssKb);
    }
    std::printf("%d pairs; min / median / max of the ratio within each pair\n", pairs);
    std::printf("%-3s %-52s %9s %9s %9s %8s\n", "", "figure", "min", "median", "max", "goal");
    Line("S1", "start to painted, 1,000 names / plain-Qt peer", start, 1.3);
    Line("", "start to painted, 1,000 names / same-work peer", startSame, 0);
    // Processor time is less swayed by other work on the machine than the
    // time to the picture.
    Line("", "processor time of the run / plain-Qt peer", cpuPlain, 0);
    Line("", "processor time of the run / same-work peer", cpuSame, 0);
    std::printf("    the same-work peer's settled picture is the program's: %s\n",
                refPeerNames == refProgram ? "yes" : "NO");
    Line("X1", "close to process gone, ms (program alone)", exitOwn, 100);
    Line("", "close to process gone / plain-Qt peer", exitRatio, 0);
    Line("", "close to process gone, ms (peer alone)", exitPeer, 0);
    Line("X2", "the same on PostgreSQL, ms (program alone)", pgExit, 100);
    Line("", "the same on PostgreSQL / plain-Qt peer", pgExitRatio, 0);
    Line("X3", "the same on MariaDB, ms (program alone)", mariaExit, 100);
    Line("", "the same on MariaDB / plain-Qt peer", mariaExitRatio, 0);
    std::printf("    sessions left without being closed: PostgreSQL %d, MariaDB %d\n", pgUnclean,
                mariaUnclean);
    Line("M1", "resident 100k less 1k names / their UTF-16 size", memory, 2.5);
    Line("M2", "start to painted, 1,000,000 names / listing alone", show1M, 2.0);
    Line("", "start to painted, 1,000,000 names, ms", own1M, 0);
    Line("", "listing alone, 1,000,000 names, ms", list1M, 0);
    Line("", "peak resident, 1,000,000 names, MB", peak1M, 120);
    Line("", "peak resident of the listing alone, MB", listPeak1M, 0);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    try {
        return Bench(argc, argv);
    } catch (const Failed &) {
        return 2;
    }
}
