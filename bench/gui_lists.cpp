// The rename window's lists at 1,000,000 names (12 characters each), in
// this process on a private X server, against the same window with 1,000
// names: one keystroke of completion (goal: one frame, 16 ms) and the list
// dropping down (goal 100 ms); K3: every key of a name typed among names
// that all begin alike. Each figure is shown as min / median / max
// over the runs, the goal judged on the median; the 1,000-name window's
// figure beside it is the peer.
//   bench_gui_lists [runs]   (default 21)
// L1: the heap the two lists give back when emptied, over the names' UTF-16
// size (the whole process's figure is bench_window's M1).
// With --stages it also shows what the process holds after each stage.
#include "Startup.h"
#include "db/Database.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "tests/support/Keys.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/SqliteDb.h"
#include "tests/support/XServer.h"

#include "bench/Figures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using ulvbench::FillNames;
using ulvbench::Of;
using ulvbench::Spread;

long StatusKb(const char *field) {
    return ulvbench::StatusKb("self", field);
}

bool g_stages = false;

void Stage(const char *what) {
    if (!g_stages)
        return;
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    std::printf("  %-40s RSS %7ld kB, peak %7ld kB, heap in use %7zu kB\n", what,
                StatusKb("VmRSS:"), StatusKb("VmHWM:"), (m.uordblks + m.hblkhd) / 1024);
#else
    std::printf("  %-40s RSS %7ld kB\n", what, StatusKb("VmRSS:"));
#endif
}

void Line(const char *label, const char *what, const std::vector<double> &ours,
          const std::vector<double> &peer, double goal) {
    const Spread a = Of(ours), b = Of(peer);
    std::printf("%-3s %-44s %8.2f %8.2f %8.2f   %8.2f %8.2f", label, what, a.min, a.median, a.max,
                b.median, goal);
    std::printf("  %s\n", a.median <= goal ? "ok" : "MISSED");
    std::fflush(stdout);
}

struct Figures {
    std::vector<double> hit, miss, popup;
    double firstSettled = -1; // first drop-down to its settled picture
    double listBytes = -1;    // heap the two lists give back when emptied
};

size_t HeapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

// When what the X server shows of `window` last changed, in ms since `t`
// started: its picture read back until it has stayed the same for 300 ms.
double SettledSince(QWidget *window, const QElapsedTimer &t) {
    QImage last;
    double changed = double(t.nsecsElapsed()) / 1e6;
    for (;;) {
        QCoreApplication::processEvents();
        QScreen *screen = window->screen();
        const QImage now = screen ? screen->grabWindow(window->winId()).toImage() : QImage();
        const double at = double(t.nsecsElapsed()) / 1e6;
        if (now != last) {
            last = now;
            changed = at;
        } else if (at - changed > 300) {
            return changed;
        }
    }
}

// One window over `dsn`: keystrokes that complete to the last entry or to
// none, and the list dropped down.
Figures Measure(const QString &dsn, int runs, int count) {
    Figures f;
    ulv::TDatabase db;
    db.DatabaseName = QStringLiteral("LibDB");
    db.AliasName = dsn;
    db.Open();
    Stage("connection open");
    {
        ulv::TUlvaneMain w;
        Stage("window created, lists loaded");
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            std::fprintf(stderr, "the window was never exposed\n");
        Stage("window shown");
        // The last entry: the last word, the highest number.
        const QString last = w.cbNew->Item(w.cbNew->Count() - 1);
        const QString almost = last.left(last.size() - 1);
        QElapsedTimer t;
        w.cbNew->setFocus();
        for (int r = 0; r < runs; ++r) {
            w.cbNew->lineEdit()->setText(almost);
            w.cbNew->lineEdit()->end(false);
            t.start();
            ulvtest::TypeText(w.cbNew, last.right(1));
            QCoreApplication::processEvents();
            f.hit.push_back(double(t.nsecsElapsed()) / 1e6);
            if (w.cbNew->ItemIndex() != w.cbNew->Count() - 1 || w.cbNew->Text() != last)
                std::fprintf(stderr, "completion went wrong\n");

            w.cbNew->lineEdit()->setText(almost);
            w.cbNew->lineEdit()->end(false);
            t.start();
            ulvtest::TypeText(w.cbNew, QStringLiteral("x"));
            QCoreApplication::processEvents();
            f.miss.push_back(double(t.nsecsElapsed()) / 1e6);

            // The first drop-down measures the names; later ones reuse it.
            t.start();
            w.cbOld->showPopup();
            QCoreApplication::processEvents();
            f.popup.push_back(double(t.nsecsElapsed()) / 1e6);
            if (r == 0)
                f.firstSettled = SettledSince(w.cbOld->view()->window(), t);
            if (r == 0)
                Stage("list dropped down");
            w.cbOld->hidePopup();
            QCoreApplication::processEvents();
        }
        if (w.cbNew->Count() != count)
            std::fprintf(stderr, "the list holds %d names, not %d\n", w.cbNew->Count(), count);
        const size_t held = HeapInUse();
        w.cbNew->Clear();
        w.cbOld->Clear();
        f.listBytes = double(held) - double(HeapInUse());
    }
    db.Close();
    return f;
}

// Names that all begin alike ("n09", then nine digits, so that 1,000,000
// share "n09000"), for typing a long name key by key.
void FillPrefixNames(ulvtest::SqliteDb &db, int count) {
    db.exec(QStringLiteral("begin; insert into lib_people (pe_name, pe_deptment) with recursive "
                           "c(x) as (select 0 union all select x + 1 from c where x < %1 - 1) "
                           "select 'p' || x, 'n09' || printf('%09d', x) from c; "
                           "create index ix_dept on lib_people (pe_deptment); commit;")
                .arg(count));
}

// The last name typed into the new-name box key by key from an empty field,
// every keystroke timed: each one searches on from where the one before
// left off.
std::vector<double> MeasureTyping(const QString &dsn, int runs) {
    std::vector<double> keys;
    ulv::TDatabase db;
    db.DatabaseName = QStringLiteral("LibDB");
    db.AliasName = dsn;
    db.Open();
    {
        ulv::TUlvaneMain w;
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            std::fprintf(stderr, "the window was never exposed\n");
        const QString last = w.cbNew->Item(w.cbNew->Count() - 1);
        QElapsedTimer t;
        w.cbNew->setFocus();
        for (int r = 0; r < runs; ++r) {
            w.cbNew->lineEdit()->clear();
            for (const QChar c : last) {
                t.start();
                ulvtest::TypeText(w.cbNew, QString(c));
                QCoreApplication::processEvents();
                keys.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            if (w.cbNew->ItemIndex() != w.cbNew->Count() - 1 || w.cbNew->Text() != last)
                std::fprintf(stderr, "completion went wrong\n");
        }
    }
    db.Close();
    return keys;
}

} // namespace

int main(int argc, char *argv[]) {
    int runs = 21;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stages") == 0)
            g_stages = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    ulvtest::XServer xserver;
    qunsetenv("QT_QPA_PLATFORM");
    QApplication qapp(argc, argv);
    ulv::TApplication app;
    app.Initialize();
    app.SetTitle(QString::fromUtf8(ulv::ApplicationTitle));
    ulvtest::SqliteDb small(QStringLiteral("Lists1k"));
    ulvtest::SqliteDb medium(QStringLiteral("Lists100k"));
    ulvtest::SqliteDb large(QStringLiteral("Lists1M"));
    FillNames(small, 1000);
    FillNames(medium, 100000);
    FillNames(large, 1000000);
    ulvtest::SqliteDb prefixSmall(QStringLiteral("Prefix1k"));
    ulvtest::SqliteDb prefixLarge(QStringLiteral("Prefix1M"));
    FillPrefixNames(prefixSmall, 1000);
    FillPrefixNames(prefixLarge, 1000000);
    Stage("start");

    // Peer first and last, so that neither side alone meets a cold start.
    const Figures peer = Measure(small.dsn(), runs, 1000);
    const Figures ours = Measure(large.dsn(), runs, 1000000);
    const Figures mid = Measure(medium.dsn(), 1, 100000);
    const std::vector<double> typedPeer = MeasureTyping(prefixSmall.dsn(), runs);
    const std::vector<double> typed = MeasureTyping(prefixLarge.dsn(), runs);
    std::printf("%d runs each; ms; the peer is the same window with 1,000 names\n", runs);
    std::printf("%-3s %-44s %8s %8s %8s   %8s %8s\n", "", "figure", "min", "median", "max", "peer",
                "goal");
    Line("K1", "keystroke completing to the last of 1M", ours.hit, peer.hit, 16);
    Line("K2", "keystroke beginning none of 1M", ours.miss, peer.miss, 16);
    Line("K3", "each key typing n09000999999 among 1M n09...", typed, typedPeer, 16);
    Line("D1", "drop-down of 1M (first one measures names)", ours.popup, peer.popup, 100);
    std::printf("    first drop-down of 1M: %.1f ms in the process, %.1f ms to the settled "
                "picture (1,000 names: %.1f ms)\n",
                ours.popup.front(), ours.firstSettled, peer.firstSettled);
    // The names' own size: 12 UTF-16 code units each.
    std::printf("L1  the two lists' own heap over the names' UTF-16 size: 100k %.2f, 1M %.2f "
                "(goal 2.5)\n",
                mid.listBytes / (100000.0 * 24), ours.listBytes / (1000000.0 * 24));
    return 0;
}
