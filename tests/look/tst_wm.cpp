// The windows under a window manager (Openbox) on a private X server: the
// outer window, frame and title bar included, is centred once the frame is
// known, and every window carries the application title for the task bar;
// the message boxes cannot be minimized, stay with their window and are
// left out of the task list; a box minimized all the same comes straight
// back with its window.
#include "Startup.h"
#include "data/dmLibData.h"
#include "forms/frmDbPara.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "tests/look/LookFixture.h"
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

#include <xcb/xcb.h>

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

xcb_connection_t *Connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t Atom(const char *name) {
    xcb_connection_t *c = Connection();
    auto *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The mapped children of an X window, each with its rectangle on the root.
QList<QPair<xcb_window_t, QRect>> MappedChildren(xcb_window_t parent) {
    xcb_connection_t *c = Connection();
    QList<QPair<xcb_window_t, QRect>> out;
    auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return out;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto *attr =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        auto *geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        auto *at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, children[i], tree->root, 0, 0), nullptr);
        if (attr && geo && at && attr->map_state == XCB_MAP_STATE_VIEWABLE)
            out.append({children[i], QRect(at->dst_x, at->dst_y, geo->width, geo->height)});
        free(attr);
        free(geo);
        free(at);
    }
    free(tree);
    return out;
}

// The centre of the iconify button on the frame Openbox drew around `w`,
// null when there is none. The title bar is the frame's one mapped window
// more than a line high above the window; its label is its widest button,
// and the default title layout (NLIMC) puts the iconify button first
// after it.
QPoint IconifyButton(QWidget *w) {
    xcb_connection_t *c = Connection();
    auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(w->winId())), nullptr);
    if (!tree)
        return {};
    const xcb_window_t frame = tree->parent;
    free(tree);
    const QRect client = ulvtest::ServerGeometry(w->winId());
    QRect title, label, button;
    xcb_window_t titleId = XCB_WINDOW_NONE;
    for (const auto &[id, r] : MappedChildren(frame))
        if (r.bottom() < client.top() && r.width() > 1 && r.height() > 1)
            titleId = id, title = r;
    if (titleId == XCB_WINDOW_NONE)
        return {};
    const auto buttons = MappedChildren(titleId);
    for (const auto &b : buttons)
        if (b.second.width() > label.width())
            label = b.second;
    for (const auto &b : buttons)
        if (b.second.left() > label.right() && (button.isNull() || b.second.left() < button.left()))
            button = b.second;
    return button.isNull() ? QPoint() : button.center();
}

// Whether the window is on the screen with the window manager's normal
// state on it (not iconified).
bool ShownNormally(QWidget *w) {
    return XProp(w, "WM_STATE").contains(QLatin1String("window state: Normal")) &&
           ulvtest::RunXTool(QStringLiteral("xwininfo"),
                             {QStringLiteral("-display"), ulvtest::XDisplayName(),
                              QStringLiteral("-id"), QString::number(w->winId())})
               .contains(QLatin1String("IsViewable"));
}

// The ways to minimize a window: its frame's button, and the two requests
// a client may send the window manager.
void Minimize(QWidget *w, const QString &how) {
    if (how == QLatin1String("button")) {
        const QPoint at = IconifyButton(w);
        QVERIFY2(!at.isNull(), "no iconify button on the frame");
        ulvtest::RunXTool(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(at.x()),
                           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    } else if (how == QLatin1String("WM_CHANGE_STATE")) {
        ulvtest::RunXTool(QStringLiteral("xdotool"),
                          {QStringLiteral("windowminimize"), QString::number(w->winId())});
    } else {
        xcb_connection_t *c = Connection();
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = xcb_window_t(w->winId());
        ev.type = Atom("_NET_WM_STATE");
        ev.data.data32[0] = 1; // add
        ev.data.data32[1] = Atom("_NET_WM_STATE_HIDDEN");
        ev.data.data32[3] = 1; // from an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&ev));
        xcb_flush(c);
    }
}

// Remembers whether Qt was told that a window was minimized.
class MinimizedSeen : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::WindowStateChange &&
            (static_cast<QWidget *>(o)->windowState() & Qt::WindowMinimized))
            seen = true;
        return false;
    }
};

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

    // A box stands centred over the window it is asked over, and centred on
    // the screen when no window of the program is shown yet: the report of
    // a failed first load, before the rename window.
    void boxIsCentredOverItsWindowOrOnTheScreen_data() {
        QTest::addColumn<bool>("overWindow");
        QTest::newRow("failed first load, no window shown") << false;
        QTest::newRow("question over the rename window") << true;
    }
    void boxIsCentredOverItsWindowOrOnTheScreen() {
        QFETCH(bool, overWindow);
        if (!LibDM)
            app_->CreateForm(LibDM);
        QVERIFY(LibDM);
        looktest::CheckBoxIsCentred(*db_, overWindow, true);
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

    // However a box is minimized, it and its window come straight back:
    // with no task list nothing else would. Openbox iconifies the box and
    // the rename window under it; the box must stay the modal, active one,
    // with the focus on the button it had.
    void minimizedBoxComesBackWithItsWindow_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QString>("how");
        const unsigned question = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
        QTest::newRow("question, iconify button") << question << "button";
        QTest::newRow("question, WM_CHANGE_STATE") << question << "WM_CHANGE_STATE";
        QTest::newRow("question, _NET_WM_STATE_HIDDEN") << question << "hidden";
        QTest::newRow("completion, iconify button") << unsigned(MB_OK) << "button";
    }
    void minimizedBoxComesBackWithItsWindow() {
        QFETCH(unsigned, flags);
        QFETCH(QString, how);
        if (!LibDM)
            app_->CreateForm(LibDM);
        QVERIFY(LibDM);
        TUlvaneMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        MinimizedSeen boxMinimized, windowMinimized;
        window.installEventFilter(&windowMinimized);
        bool managed = false, back = false, modal = false, active = false, sameFocus = false;
        QWidget *focusBefore = nullptr;
        QString boxState;
        ulvtest::DriveRealBoxes({[&](QMessageBox &box) {
            box.installEventFilter(&boxMinimized);
            const QDeadlineTimer deadline(10000);
            while (!(managed = XProp(&box, "_NET_WM_ALLOWED_ACTIONS").contains(u'=') &&
                               box.isActiveWindow()) &&
                   !deadline.hasExpired())
                QTest::qWait(20);
            focusBefore = QApplication::focusWidget();
            if (managed)
                Minimize(&box, how);
            // Back once Qt has seen it go and the server shows both again.
            while (!(back = boxMinimized.seen && ShownNormally(&box) && ShownNormally(&window) &&
                            box.isActiveWindow()) &&
                   !deadline.hasExpired())
                QTest::qWait(20);
            boxState = XProp(&box, "WM_STATE");
            modal = QApplication::activeModalWidget() == &box;
            active = QApplication::activeWindow() == &box;
            sameFocus = QApplication::focusWidget() == focusBefore;
            box.done(QMessageBox::Ok);
        }});
        MessageBoxes::Show(QStringLiteral("确认将【采编部】改成【流通部】吗？"), InfoCaption,
                           flags);
        ulvtest::StopDrivingBoxes();
        window.removeEventFilter(&windowMinimized);

        QVERIFY2(managed, "the box was never managed and active");
        QVERIFY2(boxMinimized.seen, "the window manager did not minimize the box");
        QVERIFY2(
            back,
            qPrintable(
                QStringLiteral("box: %1window: %2").arg(boxState, XProp(&window, "WM_STATE"))));
        QVERIFY(modal);
        QVERIFY(active);
        QVERIFY(focusBefore);
        QVERIFY(sameFocus);
        QVERIFY(ShownNormally(&window));
        QVERIFY(!(window.windowState() & Qt::WindowMinimized));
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
