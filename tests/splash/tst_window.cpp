// The splash window on a real X server: its status line, its place on
// screens of several sizes, and that it is on screen, painted, while the
// connection attempt blocks, and off the screen before the next window.

#include "Startup.h"
#include "common/unGlobal.h"
#include "data/dmLibData.h"
#include "forms/frmFlash.h"
#include "platform/AppIcon.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/SilentServer.h"
#include "tests/support/SqliteDb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <memory>
#include <mutex>
#include <optional>

using namespace ulv;
using ulvtest::GrabRoot;
using ulvtest::RunXTool;
using ulvtest::ServerPosition;
using ulvtest::XDisplayName;

namespace {

// The text the splash has to show while a connection is being attempted. DesignText below is what
// it must not show then.
const QString Connecting = QString::fromUtf8(ConnectingStatus);
const QString DesignText = QStringLiteral("系统正在初始化，请稍候...");
const QString Title = QString::fromUtf8(ApplicationTitle);

// Where a 400 x 300 splash belongs, in the coordinates of its own screen's root window: (312, 234)
// on 1024 x 768, (200, 150) on 800 x 600, (440, 362) on 1280 x 1024.
QRect CentredSplash(const QSize &screen) {
    return QRect((screen.width() - 400) / 2, (screen.height() - 300) / 2, 400, 300);
}

// True when the splash picture covers `rect` of the root image: the shelf
// half of the picture, away from the texts, matches the picture's pixels.
bool PictureAt(const QImage &root, const QRect &rect, QString *why = nullptr) {
    // Loaded on the first call and kept. A format without alpha lets its pixels be compared
    // directly with those of a screenshot.
    static const QImage picture =
        QImage(QStringLiteral(":/ulvane/splash.jpg")).convertToFormat(QImage::Format_RGB32);
    int same = 0;
    int all = 0;
    // A grid of every seventh pixel: 29 rows (100 to 296) by 57 columns (3 to 395), 1653 samples.
    // Starting at row 100 stays clear of the status line, which lies at rows 56 to 70.
    for (int y = 100; y < 300; y += 7)
        for (int x = 3; x < 400; x += 7) {
            // Counted before the bounds check, so a sample that falls outside the root image is a
            // miss and a splash hanging off the screen fails.
            ++all;
            const QColor a(picture.pixel(x, y));
            const QPoint at = rect.topLeft() + QPoint(x, y);
            if (!root.valid(at))
                continue;
            const QColor b(root.pixel(at));
            // Each channel may differ by 4, so small rounding differences in drawing do not count
            // as a mismatch.
            if (qAbs(a.red() - b.red()) <= 4 && qAbs(a.green() - b.green()) <= 4 &&
                qAbs(a.blue() - b.blue()) <= 4)
                ++same;
        }
    if (why)
        *why = QStringLiteral("%1 of %2 sampled pixels match the picture").arg(same).arg(all);
    // Nine tenths in whole numbers: of 1653 samples at least 1488 must match, as 14880 >= 14877.
    return same * 10 >= all * 9;
}

// True when no pixel in the rectangle has channels adding up to more than 30: (10, 10, 10) still
// passes as black, (11, 10, 10) does not. The box FindInk fills in is not needed here.
bool Black(const QImage &root, const QRect &rect) {
    QRect box;
    return ulvtest::FindInk(
               root, rect, [](const QColor &c) { return c.red() + c.green() + c.blue() > 30; },
               &box) == 0;
}

// Picks out the status text's colour: pure blue passes, while white and light greys fail on their
// red and green.
bool BlueInk(const QColor &c) {
    return c.blue() > 150 && c.red() < 110 && c.green() < 110;
}

// What the X server says about one window.
QString MapState(WId id) {
    const QString out =
        RunXTool(QStringLiteral("xwininfo"), {QStringLiteral("-display"), XDisplayName(),
                                              QStringLiteral("-id"), QString::number(id)});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Map State: (\\w+)")).match(out);
    // Output without a map state, as for a window id that no longer exists, becomes "gone".
    // Callers can thus compare with "IsViewable" without handling a destroyed window separately.
    return m.hasMatch() ? m.captured(1) : QStringLiteral("gone");
}

const auto Store = ulvtest::StoreText;

// Watches the windows of one start: the splash as it appears, and the
// screen at the moment the main window is about to appear.
class StartWatcher : public QObject {
public:
    int splashShows = 0;
    QString statusAtShow;
    QRect splashGeometry;
    // Kept as a plain id because the silent server's callback needs it on another thread, where
    // the widget itself must not be touched.
    WId splashId = 0;
    QString nextWindow;
    // Starts as true so that a start which never shows a next window fails the check instead of
    // passing by default.
    bool splashObjectAtNext = true;
    QImage screenAtNext;

protected:
    // Installed on the application object, so it sees the events of all objects in the GUI thread.
    // It returns false on every path: it records and lets the event go on to its receiver.
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() != QEvent::Show)
            return false;
        auto *w = qobject_cast<QWidget *>(o);
        // Child widgets get show events of their own; just top-level windows count.
        if (!w || !w->isWindow())
            return false;
        if (auto *flash = qobject_cast<TFlash *>(w)) {
            ++splashShows;
            // Read at the show event itself, so a status line that is set later than that is
            // caught.
            statusAtShow = flash->lbView->text();
            splashId = flash->winId();
        } else if (nextWindow.isEmpty()) {
            // The first window that is not a splash fills this in, and the name then keeps later
            // windows from overwriting the record.
            nextWindow = w->objectName();
            // The scan covers hidden top-level widgets too, so a splash that was hidden but not
            // destroyed still counts as existing.
            splashObjectAtNext = false;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (qobject_cast<TFlash *>(top))
                    splashObjectAtNext = true;
            // The server's picture, before the new window is even mapped.
            screenAtNext = GrabRoot(XDisplayName());
        }
        return false;
    }
};

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around every data row. The store lasts for
// the whole run, while the application object is made anew for each row.
class SplashTest : public QObject {
    Q_OBJECT

private:
    ulvtest::PrivateStore store_;
    std::unique_ptr<TApplication> app_;

    void writeStore(const QByteArray &content) { store_.Write(content.toStdString()); }

private slots:
    void initTestCase() {
        ulvtest::OdbcSandbox::Shared();
        // The checks pass window ids to X tools and read the server's root image, which needs Qt's
        // X11 platform plugin.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Matches the three sizes given to the X server in main; the screen rows below use their
        // positions as indexes.
        QCOMPARE(QGuiApplication::screens().size(), 3);
    }

    // The splash made on its own, outside a start.
    void init() {
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        app_->SetTitle(Title);
    }
    // ConnStatus outlives the fixture, so it is emptied here to keep one row's status out of the
    // next.
    void cleanup() {
        app_.reset();
        ConnStatus.clear();
    }

    void statusLineGrowsRightFromItsCorner_data() {
        QTest::addColumn<QString>("status");
        QTest::newRow("connecting message") << Connecting;
        QTest::newRow("text longer than the design")
            << QStringLiteral("系统正在连接数据库服务器【LibODBC】，请稍候......");
    }
    // The label's corner and height are fixed and its width follows the text, with at most 2
    // pixels to spare, so a longer status is neither cut off nor moved.
    void statusLineGrowsRightFromItsCorner() {
        QFETCH(QString, status);
        ConnStatus = status.toStdString();
        TFlash flash;
        flash.Refresh();
        QCOMPARE(flash.lbView->text(), status);
        const QRect g = flash.lbView->geometry();
        QCOMPARE(g.topLeft(), QPoint(16, 56));
        QCOMPARE(g.height(), 15);
        const int advance = flash.lbView->fontMetrics().horizontalAdvance(status);
        QVERIFY2(
            g.width() >= advance && g.width() <= advance + 2,
            qPrintable(QStringLiteral("width %1 for text of %2 px").arg(g.width()).arg(advance)));
    }

    // Refresh returns only once the window is mapped where it belongs and
    // its picture has reached the server.
    void centredAndPaintedWhenRefreshReturns_data() {
        QTest::addColumn<int>("screen");
        QTest::newRow("1024 x 768") << 0;
        QTest::newRow("800 x 600") << 1;
        QTest::newRow("1280 x 1024") << 2;
    }
    void centredAndPaintedWhenRefreshReturns() {
        QFETCH(int, screen);
        QScreen *s = QGuiApplication::screens().at(screen);
        ConnStatus = Connecting.toStdString();
        TFlash flash;
        // Chosen before show, so that the native window is created on the screen under test.
        flash.setScreen(s);
        flash.show();
        flash.Refresh();
        // Nothing else may run before the checks: they must not depend on
        // events processed after Refresh.
        const QRect expected = CentredSplash(s->size());
        QCOMPARE(MapState(flash.winId()), QStringLiteral("IsViewable"));
        QCOMPARE(ServerPosition(flash.winId()), expected.topLeft());
        const QImage root = GrabRoot(XDisplayName(), screen);
        QVERIFY(!root.isNull());
        QCOMPARE(root.size(), s->size());
        QString why;
        QVERIFY2(PictureAt(root, expected, &why), qPrintable(why));
        root.save(ulvtest::ArtefactDir() + QStringLiteral("/splash-screen%1.png").arg(screen));
    }

    void goneFromScreenWhenDestroyed() {
        ConnStatus = Connecting.toStdString();
        auto flash = std::make_unique<TFlash>();
        flash->show();
        flash->Refresh();
        // Taken while the widget lives; after the reset the id is the one handle left for asking
        // the server about the window.
        const WId id = flash->winId();
        // Proves the picture was there first. Without it the black check at the end would also
        // pass for a splash that never appeared.
        QVERIFY(PictureAt(GrabRoot(XDisplayName()), CentredSplash(QSize(1024, 768))));
        flash.reset();
        QVERIFY(MapState(id) != QLatin1String("IsViewable"));
        QVERIFY(Black(GrabRoot(XDisplayName()), CentredSplash(QSize(1024, 768))));
    }

    // Whole starts on real data sources, watched from outside.
    void startShowsSplashOnlyWhileConnecting_data() {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("source"); // "sqlite", "none" or "silent"
        // False just for the row whose login cannot be decoded: there the parameters window must
        // come up with no splash before it.
        QTest::addColumn<bool>("splash");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("boxes"); // error reports of the window's own creation

        QTest::newRow("open succeeds") << Store(nullptr) << "sqlite" << true << "UlvaneMain" << 0;
        QTest::newRow("no such data source")
            << Store("\"ODBCNAME\"=\"NoSuchSource\"") << "none" << true << "DbPara" << 0;
        QTest::newRow("server accepts and never answers")
            << Store("\"ODBCNAME\"=\"Silent\"") << "silent" << true << "DbPara" << 0;
        // The parameters window reads the same login and reports it.
        QTest::newRow("stored login cannot be decoded")
            << Store("\"ODBCNAME\"=\"LibODBC\"\n\"USERNAME\"=\"68a8\"") << "sqlite" << false
            << "DbPara" << 1;
    }
    void startShowsSplashOnlyWhileConnecting() {
        QFETCH(QByteArray, store);
        QFETCH(QString, source);
        QFETCH(bool, splash);
        QFETCH(QString, window);
        QFETCH(int, boxes);
        // The start below makes its own TApplication, so the one from init has to go first.
        app_.reset();

        writeStore(store);
        std::optional<ulvtest::SqliteDb> db;
        // The row with the undecodable login gets a working database as well, so its failure comes
        // from the login and not from a missing source.
        if (source == QLatin1String("sqlite"))
            db.emplace(QStringLiteral("LibODBC"));

        StartWatcher watch;
        qApp->installEventFilter(&watch);

        // While the connection attempt blocks: the server's picture and what
        // it knows about the splash window, taken from another thread.
        std::mutex m;
        QImage during;
        QString props;
        QString mapState;
        // Declared after the watcher, the mutex and the results, which the callback captures by
        // reference. When a failed check returns early, the server is therefore destroyed before
        // them.
        std::unique_ptr<ulvtest::SilentServer> silent;
        if (source == QLatin1String("silent")) {
            silent = std::make_unique<ulvtest::SilentServer>([&] {
                // The GUI thread is stuck in the connection attempt, so all of this asks the X
                // server and no widget.
                const QImage img = GrabRoot(XDisplayName());
                const WId id = watch.splashId;
                // The icon is asked for last because its data is long: the cut to 2000 characters
                // below then keeps the name and type in front of it.
                const QString p =
                    RunXTool(QStringLiteral("xprop"),
                             {QStringLiteral("-display"), XDisplayName(), QStringLiteral("-id"),
                              QString::number(id), QStringLiteral("_NET_WM_NAME"),
                              QStringLiteral("WM_CLASS"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
                              QStringLiteral("_NET_WM_ICON")});
                const QString state = MapState(id);
                // The slow tools have run by now, so the lock covers just the handing over of
                // their results.
                std::lock_guard<std::mutex> lock(m);
                during = img;
                props = p.left(2000);
                mapState = state;
            });
            // Must be registered before Startup looks up "Silent", the name in this row's store.
            // The port comes from the running server, and connect_timeout=3 makes the driver give
            // up after about three seconds, which the elapsed time check at the end relies on.
            ulvtest::OdbcSandbox::Shared().addDsn(
                QStringLiteral("Silent"), QStringLiteral("PostgreSQL Unicode"),
                {{QStringLiteral("Servername"), QStringLiteral("127.0.0.1")},
                 {QStringLiteral("Port"), QString::number(silent->port())},
                 {QStringLiteral("Database"), QStringLiteral("lib")},
                 {QStringLiteral("SSLmode"), QStringLiteral("disable")},
                 {QStringLiteral("pqopt"), QStringLiteral("connect_timeout=3")}});
        }

        QElapsedTimer clock;
        clock.start();
        MessageBoxes::ClearCalls();
        // A box would block the start: it is answered at once and reported.
        for (int i = 0; i < 4; ++i)
            MessageBoxes::SetNextAnswer(IDOK);
        {
            // The block ends the application object before the results are checked. Showing the
            // main form inside it triggers the watcher's screenshot if Startup has not already
            // shown a window.
            TApplication app;
            Startup(app);
            QVERIFY(app.MainForm());
            app.MainForm()->show(); // as the message loop would
            QCOMPARE(app.MainForm()->objectName(), window);
        }
        qApp->removeEventFilter(&watch);
        ulvtest::ForgetStartedForms();
        silent.reset();

        QCOMPARE(watch.splashShows, splash ? 1 : 0);
        if (splash) {
            QCOMPARE(watch.statusAtShow, Connecting);
            // Guards the comparison above, which would prove nothing if the connecting message
            // were the same as the design text.
            QVERIFY(watch.statusAtShow != DesignText);
        }
        QCOMPARE(watch.nextWindow, window);
        QVERIFY2(!watch.splashObjectAtNext, "splash window still exists as the next one shows");
        QVERIFY2(!watch.screenAtNext.isNull(), "no screenshot at the next window's show");
        QVERIFY2(Black(watch.screenAtNext, CentredSplash(QSize(1024, 768))),
                 "splash still on the server's screen as the next window shows");
        // The row's name becomes part of the file name, so "open succeeds" is saved as
        // splash-after-open-succeeds.png.
        watch.screenAtNext.save(ulvtest::ArtefactDir() + QStringLiteral("/splash-after-") +
                                QString::fromLatin1(QTest::currentDataTag())
                                    .replace(QLatin1Char(' '), QLatin1Char('-')) +
                                QStringLiteral(".png"));
        // Four answers were queued and no row expects more than one box, so the rest are dropped
        // before they can answer a box in a later test.
        MessageBoxes::ClearAnswers();
        QStringList texts;
        for (const MessageBoxCall &c : MessageBoxes::Calls())
            texts << c.text;
        QVERIFY2(texts.size() == boxes, qPrintable(texts.join(QLatin1Char('|'))));

        if (source == QLatin1String("silent")) {
            std::lock_guard<std::mutex> lock(m);
            QVERIFY2(!during.isNull(), "no screenshot while the connection attempt blocked");
            during.save(ulvtest::ArtefactDir() + QStringLiteral("/splash-while-connecting.png"));
            const QRect at = CentredSplash(QSize(1024, 768));
            QString why;
            QVERIFY2(PictureAt(during, at, &why), qPrintable(why));
            // The connecting message is longer than the design text: its
            // ink reaches further right.
            QRect ink;
            // The area searched starts at the label's corner, (328, 290) on this screen, and is
            // 300 wide, enough to see text run past the 200 pixels required below.
            const int n =
                ulvtest::FindInk(during, QRect(at.x() + 16, at.y() + 56, 300, 15), BlueInk, &ink);
            QVERIFY2(n > 150, qPrintable(QStringLiteral("%1 blue pixels").arg(n)));
            // With the label starting at 328, the last blue pixel must lie beyond x = 528. The
            // failure text counts from the splash's left edge instead, so its figure is 16 higher.
            QVERIFY2(
                ink.right() - (at.x() + 16) > 200,
                qPrintable(QStringLiteral("status ink ends at +%1").arg(ink.right() - at.x())));
            QCOMPARE(mapState, QStringLiteral("IsViewable"));
            QVERIFY2(props.contains(QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"") + Title + '"'),
                     qPrintable(props));
            QVERIFY2(props.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")),
                     qPrintable(props));
            QVERIFY2(props.contains(QStringLiteral("_NET_WM_ICON(CARDINAL) =")), qPrintable(props));
            // The attempt really waited for the driver's timeout.
            QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
        }
    }
};

// Qt connects to the display when QApplication is constructed, so the X server has to be up before
// it. The inner block closes that connection again before the server goes away, and rc carries the
// result out.
int main(int argc, char **argv) {
    ulvtest::XServer x({QSize(1024, 768), QSize(800, 600), QSize(1280, 1024)});
    int rc = 0;
    {
        QApplication qapp(argc, argv);
        SplashTest t;
        rc = QTest::qExec(&t, argc, argv);
    }
    return rc;
}

#include "tst_window.moc"
