// The windows under a window manager (Openbox) on a private X server: the
// outer window, frame and title bar included, is centred once the frame is
// known, and every window carries the application title for the task bar;
// the message boxes cannot be minimized, stay with their window and are
// left out of the task list.
#include "Startup.h"
#include "data/dmLibData.h"
#include "forms/frmDbPara.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "tests/support/Boxes.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/SqliteDb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace ulv;

namespace {

const QSize Screen(1024, 768);

QString XProp(QWidget *w, const char *property) {
    return ulvtest::RunXTool(QStringLiteral("xprop"),
                             {QStringLiteral("-display"), ulvtest::XDisplayName(),
                              QStringLiteral("-id"), QString::number(w->winId()),
                              QString::fromLatin1(property)});
}

// The frame's extents as the window manager tells them; empty until it has.
QList<int> FrameExtents(QWidget *w) {
    QList<int> e;
    const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    const auto m = numbers.match(XProp(w, "_NET_FRAME_EXTENTS"));
    if (m.hasMatch())
        for (int i = 1; i <= 4; ++i)
            e << m.captured(i).toInt(); // left, right, top, bottom
    return e;
}

} // namespace

class WmTest : public QObject {
    Q_OBJECT

private:
    ulvtest::PrivateStore store_; // none: no settings key
    QProcess wm_;
    std::unique_ptr<ulvtest::SqliteDb> db_;
    std::unique_ptr<TApplication> app_;

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm_.start(QStringLiteral("openbox"), {});
        QVERIFY2(wm_.waitForStarted(), qPrintable(wm_.errorString()));
        // Running once it has announced itself on the root window.
        const QDeadlineTimer deadline(10000);
        while (!ulvtest::RunXTool(QStringLiteral("xprop"),
                                  {QStringLiteral("-display"), ulvtest::XDisplayName(),
                                   QStringLiteral("-root"),
                                   QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id")) &&
               !deadline.hasExpired())
            QThread::msleep(50);
        QVERIFY2(!deadline.hasExpired(), "openbox did not come up");

        ulvtest::OdbcSandbox::Shared();
        db_ = std::make_unique<ulvtest::SqliteDb>(QStringLiteral("LibODBC"));
        db_->insertDepts({QStringLiteral("采编部")});
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        app_->SetTitle(QString::fromUtf8(ApplicationTitle));
    }

    void cleanupTestCase() {
        app_.reset();
        ulvtest::ForgetStartedForms();
        db_.reset();
        wm_.terminate();
        wm_.waitForFinished();
    }

    void outerWindowIsCentredAndNamedForTheTaskBar_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("UlvaneMain") << "UlvaneMain";
        QTest::newRow("DbPara") << "DbPara";
    }
    void outerWindowIsCentredAndNamedForTheTaskBar() {
        QFETCH(QString, window);
        std::unique_ptr<QWidget> owned;
        QWidget *w = nullptr;
        if (window == QLatin1String("UlvaneMain")) {
            if (!LibDM)
                app_->CreateForm(LibDM);
            QVERIFY(LibDM);
            owned = std::make_unique<TUlvaneMain>();
        } else {
            owned = std::make_unique<TDbPara>();
        }
        w = owned.get();
        const QString caption = w->windowTitle();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        // The frame is the window manager's; the window follows it.
        QList<int> e;
        QTRY_VERIFY_WITH_TIMEOUT((e = FrameExtents(w)).size() == 4, 10000);
        QVERIFY2(e[2] > 0, "no title bar");
        const int outerWidth = w->width() + e[0] + e[1];
        const int outerHeight = w->height() + e[2] + e[3];
        const QPoint expected((Screen.width() - outerWidth) / 2 + e[0],
                              (Screen.height() - outerHeight) / 2 + e[2]);
        QTRY_COMPARE_WITH_TIMEOUT(ulvtest::ServerPosition(w->winId()), expected, 10000);

        QCOMPARE(w->windowTitle(), caption);
        QVERIFY(XProp(w, "_NET_WM_NAME").contains(caption));
        QVERIFY(XProp(w, "_NET_WM_ICON_NAME").contains(QString::fromUtf8(ApplicationTitle)));
    }

    // Each kind of box over its window: the hints a window manager reads
    // (Motif's: no minimize, no maximize, close only where the box may be
    // closed), what Openbox makes of them (_NET_WM_ALLOWED_ACTIONS; it takes
    // only move and resize from Motif's hints, so it keeps a minimize
    // button on a dialog whatever it is told), the state task lists read,
    // and whose box it is.
    void boxesCannotBeMinimizedAndStayOffTheTaskList_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<bool>("closable");
        QTest::newRow("question") << unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) << false;
        QTest::newRow("completion") << unsigned(MB_OK) << true;
        QTest::newRow("error report") << unsigned(MB_OK | MB_ICONSTOP) << true;
    }
    void boxesCannotBeMinimizedAndStayOffTheTaskList() {
        QFETCH(unsigned, flags);
        QFETCH(bool, closable);
        TDbPara window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QString actions, state, transientFor, windowState, motif;
        Qt::WindowFlags qtFlags;
        ulvtest::DriveRealBoxes({[&](QMessageBox &box) {
            qtFlags = box.windowFlags();
            // Managed once the window manager has said what it allows.
            QDeadlineTimer managed(10000);
            while (!(actions = XProp(&box, "_NET_WM_ALLOWED_ACTIONS")).contains(u'=') &&
                   !managed.hasExpired())
                QTest::qWait(20);
            state = XProp(&box, "_NET_WM_STATE");
            motif = XProp(&box, "_MOTIF_WM_HINTS");
            transientFor = XProp(&box, "WM_TRANSIENT_FOR");
            box.done(QMessageBox::Ok);
        }});
        MessageBoxes::Show(QStringLiteral("确认将【采编部】改成【流通部】吗？"), InfoCaption,
                           flags);
        ulvtest::StopDrivingBoxes();
        windowState = XProp(&window, "_NET_WM_STATE");

        QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_MOVE")), qPrintable(actions));
        QVERIFY2(!actions.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE")), qPrintable(actions));
        // Motif hints: functions move, and close where the box may be closed;
        // never minimize (8), maximize (16) or all (1).
        const QRegularExpression hints(QStringLiteral("= 0x([0-9a-f]+), 0x([0-9a-f]+),"));
        const auto m = hints.match(motif);
        QVERIFY2(m.hasMatch(), qPrintable(motif));
        QVERIFY(m.captured(1).toUInt(nullptr, 16) & 1u);
        QCOMPARE(m.captured(2).toUInt(nullptr, 16), closable ? 0x24u : 0x04u);
        QVERIFY(!(qtFlags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(qtFlags & Qt::WindowMaximizeButtonHint));
        QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(state));
        QVERIFY2(!windowState.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")),
                 qPrintable(windowState));
        const QString id = QStringLiteral("0x%1").arg(window.winId(), 0, 16);
        QVERIFY2(transientFor.trimmed().endsWith(id),
                 qPrintable(transientFor + QStringLiteral(" / ") + id));
    }
};

int main(int argc, char **argv) {
    ulvtest::XServer x;
    int rc = 0;
    {
        QApplication qapp(argc, argv);
        WmTest t;
        rc = QTest::qExec(&t, argc, argv);
    }
    return rc;
}

#include "tst_wm.moc"
