// The windows under a window manager (Openbox) on a private X server: the
// outer window, frame and title bar included, is centred once the frame is
// known, and every window carries the application title for the task bar.
#include "Startup.h"
#include "data/dmLibData.h"
#include "forms/frmDbPara.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/SqliteDb.h"
#include "tests/support/XServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace ulv;

namespace {

// The centring sum below takes the screen size from here and does not ask the server, so the two
// must agree.
const QSize Screen(1024, 768);

// Asks the X server through the xprop program and not through Qt, so the answer is what the window
// manager and a task bar would see. winId() gives the window a native id if it has none yet.
QString XProp(QWidget *w, const char *property) {
    return ulvtest::RunXTool(QStringLiteral("xprop"),
                             {QStringLiteral("-display"), ulvtest::XDisplayName(),
                              QStringLiteral("-id"), QString::number(w->winId()),
                              QString::fromLatin1(property)});
}

// The frame's extents as the window manager tells them; empty until it has.
QList<int> FrameExtents(QWidget *w) {
    QList<int> e;
    // A reply without four numbers after the equals sign does not match and leaves the list empty,
    // which the caller takes as "ask again". A reply ending in "= 1, 1, 20, 5" gives left 1, right
    // 1, top 20, bottom 5.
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
        // On another Qt platform winId() would name no X window, and xprop would have nothing to
        // read.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm_.start(QStringLiteral("openbox"), {});
        QVERIFY2(wm_.waitForStarted(), qPrintable(wm_.errorString()));
        // Running once it has announced itself on the root window.
        const QDeadlineTimer deadline(10000);
        // waitForStarted() only tells that the process runs, not that it manages windows yet, so
        // the root window is asked again every 50 ms for up to ten seconds.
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
        // Cleared once the application object is gone, so that neither global keeps an address
        // from its lifetime. The test reads a null LibDM as not created yet.
        LibDM = nullptr;
        UlvaneMain = nullptr;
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
            // Only the main window's row needs the data module, and creates it if no earlier row
            // has.
            if (!LibDM)
                app_->CreateForm(LibDM);
            QVERIFY(LibDM);
            owned = std::make_unique<TUlvaneMain>();
        } else {
            owned = std::make_unique<TDbPara>();
        }
        w = owned.get();
        // Taken before the window is shown, to prove at the end that showing it left its own
        // caption alone.
        const QString caption = w->windowTitle();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        // The frame is the window manager's; the window follows it.
        QList<int> e;
        // The frame arrives some time after the window is exposed, so the property is read again
        // until it holds four numbers.
        QTRY_VERIFY_WITH_TIMEOUT((e = FrameExtents(w)).size() == 4, 10000);
        // With no title bar the outer and inner heights could be equal, and the test would not
        // show that the frame is counted.
        QVERIFY2(e[2] > 0, "no title bar");
        const int outerWidth = w->width() + e[0] + e[1];
        const int outerHeight = w->height() + e[2] + e[3];
        // Top left corner of the client area, not of the frame, hence the left and top extents
        // added back. A 400 x 300 client with extents 1, 1, 20, 5 is 402 x 325 outside and belongs
        // at (312, 241); the odd half pixel is dropped.
        const QPoint expected((Screen.width() - outerWidth) / 2 + e[0],
                              (Screen.height() - outerHeight) / 2 + e[2]);
        QTRY_COMPARE_WITH_TIMEOUT(ulvtest::ServerPosition(w->winId()), expected, 10000);

        QCOMPARE(w->windowTitle(), caption);
        QVERIFY(XProp(w, "_NET_WM_NAME").contains(caption));
        QVERIFY(XProp(w, "_NET_WM_ICON_NAME").contains(QString::fromUtf8(ApplicationTitle)));
    }
};

int main(int argc, char **argv) {
    // The server must be up before QApplication connects to it, and the inner block ends that
    // connection before the server goes.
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
