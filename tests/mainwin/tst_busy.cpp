// Long database work on the UI thread, on a private X server: while the
// rename waits for a lock that another PostgreSQL session holds, the
// program shows the wait cursor and the window is drawn again without the
// question box just answered; the completion box comes with the cursor as
// it was. The first load of the names waits under the wait cursor too.
// What the screen shows is read by a separate process while the UI thread
// is blocked.
#include "common/unGlobal.h"
#include "data/dmLibData.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "tests/support/Boxes.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/ServerDb.h"
#include "tests/support/XServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace ulv;

namespace {

int CursorShape() {
    const QCursor *c = QGuiApplication::overrideCursor();
    return c ? int(c->shape()) : -1; // -1: the windows' own cursor
}

// What another thread saw while the UI thread waited for the lock.
struct WhileBlocked {
    bool sawWait = false; // a session waited for a lock
    int cursor = -2;
    QImage screen;
};

// Pixels of `rect` that differ between two pictures by more than noise.
int Differing(const QImage &a, const QImage &b, const QRect &rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p(a.pixel(x, y)), q(b.pixel(x, y));
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) >
                24)
                ++n;
        }
    return n;
}

} // namespace

class BusyTest : public QObject {
    Q_OBJECT

private:
    ulvtest::PrivateStore store_;
    std::unique_ptr<ulvtest::PostgresServer> pg_;
    std::unique_ptr<TApplication> app_;
    std::unique_ptr<TLibDM> dm_;
    QProcess locker_;

    QStringList psqlArgs() const {
        return {QStringLiteral("-X"),     QStringLiteral("-q"), QStringLiteral("-h"),
                pg_->socketDir(),         QStringLiteral("-p"), QString::number(pg_->port()),
                QStringLiteral("-U"),     pg_->user(),          QStringLiteral("-d"),
                QStringLiteral("ulvane"), QStringLiteral("-A"), QStringLiteral("-t")};
    }

    // Another session takes the table in this mode and keeps it.
    void lockTable(const char *mode) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("ulv_locker"));
        locker_.setProcessEnvironment(env);
        locker_.start(pg_->binDir() + QStringLiteral("/psql"), psqlArgs());
        QVERIFY(locker_.waitForStarted(10000));
        locker_.write(QByteArray("begin; lock table lib_people in ") + mode +
                      " mode; select 'locked';\n");
        QByteArray out;
        while (!out.contains("locked") && locker_.waitForReadyRead(10000))
            out += locker_.readAllStandardOutput();
        QVERIFY2(out.contains("locked"), locker_.readAllStandardError().constData());
    }

    // Runs on its own thread: once a session waits for the lock, reads the
    // cursor and the screen, then ends the locking session.
    std::thread watch(WhileBlocked &seen) {
        return std::thread([this, &seen] {
            for (int i = 0; i < 600 && !seen.sawWait; ++i) {
                const ulvtest::ProcResult r =
                    ulvtest::Run(
                        pg_->binDir() + QStringLiteral("/psql"),
                        psqlArgs()
                            << QStringLiteral("-c")
                            << QStringLiteral("select count(*) from pg_locks where not granted"));
                seen.sawWait = r.out.trimmed().toInt() > 0;
                if (!seen.sawWait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // The UI thread is blocked in the driver: nothing changes the
            // cursor stack meanwhile.
            seen.cursor = CursorShape();
            seen.screen = ulvtest::GrabRoot(ulvtest::XDisplayName());
            ulvtest::Run(pg_->binDir() + QStringLiteral("/psql"),
                         psqlArgs() << QStringLiteral("-c")
                                    << QStringLiteral("select pg_terminate_backend(pid) from "
                                                      "pg_stat_activity where application_name "
                                                      "= 'ulv_locker'"));
        });
    }

    void endLocker() {
        locker_.closeWriteChannel();
        if (!locker_.waitForFinished(10000))
            locker_.kill();
        locker_.waitForFinished(5000);
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ulvtest::OdbcSandbox::Shared();
        pg_ = std::make_unique<ulvtest::PostgresServer>();
        QVERIFY(WriteConnSettings(
            {pg_->dsn().toStdString(), pg_->user().toStdString(), pg_->password().toStdString()}));
        pg_->insertDepts(
            {QStringLiteral("采编部"), QStringLiteral("流通部"), QStringLiteral("采编部")});
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        app_->SetTitle(QStringLiteral("修改“闵昶雯”问题"));
        dm_ = std::make_unique<TLibDM>();
    }

    void cleanupTestCase() {
        dm_.reset();
        app_.reset();
        pg_.reset();
    }

    void firstLoadWaitsUnderTheWaitCursor() {
        lockTable("access exclusive"); // even reading waits
        WhileBlocked seen;
        std::thread watcher = watch(seen);
        auto w = std::make_unique<TUlvaneMain>(); // its creation loads the names
        watcher.join();
        endLocker();

        QVERIFY(seen.sawWait);
        QCOMPARE(seen.cursor, int(Qt::WaitCursor));
        QCOMPARE(CursorShape(), -1);
        QCOMPARE(w->cbOld->Count(), 4); // prompt, empty entry, two names
    }

    void renameRepaintsAndWaitsUnderTheWaitCursor() {
        TUlvaneMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow(); // no window manager on the display
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
        for (int i = 2; i < w.cbOld->Count(); ++i)
            if (w.cbOld->Item(i) == QStringLiteral("采编部"))
                w.cbOld->SetItemIndex(i);
        QCOMPARE(w.cbOld->Text(), QStringLiteral("采编部"));
        w.Button1->setFocus(); // as after the click, so that only the box differs
        QTest::qWait(200);
        QGuiApplication::sync();
        const QImage before = ulvtest::GrabRoot(ulvtest::XDisplayName());
        const QRect window(w.mapToGlobal(QPoint(0, 0)), w.size());

        lockTable("exclusive"); // reading goes on, the update waits
        WhileBlocked seen;
        QImage withBox;
        QRect boxRect;
        int cursorAtQuestion = -2, cursorAtCompletion = -2;
        std::thread watcher;
        ulvtest::DriveRealBoxes({[&](QMessageBox &box) {
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            if (QAbstractButton *yes = box.button(QMessageBox::Yes)) {
                cursorAtQuestion = CursorShape();
                QTest::qWait(100);
                QGuiApplication::sync();
                withBox = ulvtest::GrabRoot(ulvtest::XDisplayName());
                boxRect = box.frameGeometry();
                watcher = watch(seen);
                yes->click();
            } else {
                cursorAtCompletion = CursorShape();
                box.done(QMessageBox::Ok);
            }
        }});
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        ulvtest::StopDrivingBoxes();
        if (watcher.joinable())
            watcher.join();
        endLocker();

        QVERIFY(seen.sawWait);
        QCOMPARE(cursorAtQuestion, -1);
        QCOMPARE(seen.cursor, int(Qt::WaitCursor));
        QCOMPARE(cursorAtCompletion, -1);
        QCOMPARE(CursorShape(), -1);
        const auto rows = pg_->column(QStringLiteral("select pe_deptment from lib_people"));
        // The new-name box was left empty: both rows now hold the empty text.
        QCOMPARE(std::count(rows.begin(), rows.end(), std::optional<QString>(QString())), 2);

        // The box lay over the window; while the update waited, the window
        // was drawn as it was before the question.
        const QRect covered = boxRect & window;
        QVERIFY2(covered.width() * covered.height() > 1000, "the box did not cover the window");
        const int area = covered.width() * covered.height();
        QVERIFY2(Differing(before, withBox, covered) > area / 5, "no box on the screen");
        const int left = Differing(before, seen.screen, covered);
        seen.screen.save(ulvtest::ArtefactDir() + QStringLiteral("/busy-rename.png"));
        QVERIFY2(
            left < area / 50,
            qPrintable(QStringLiteral("%1 of %2 pixels still show the box").arg(left).arg(area)));
    }
};

int main(int argc, char *argv[]) {
    ulvtest::XServer x;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    BusyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_busy.moc"
