/*
 * Measures where a window or message box really stands on the X server, frame included, and checks
 * that a box is centred. The client rectangle comes from the server and the frame's widths from a
 * property the window manager sets, both of which change late, so the code polls until two looks
 * agree. A box blocks the code that shows it, so the measuring runs in a callback registered
 * before the box is asked for. The centring check prepares one of three situations and compares
 * the centre of the box with that of the window or the screen.
 */
#include "tests/look/LookFixture.h"

#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/MessageBox.h"
#include "tests/support/Boxes.h"
#include "tests/support/TestDb.h"
#include "tests/support/XServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace looktest {

namespace {

// left, right, top, bottom; empty until the window manager has told them.
QList<int> FrameExtents(QWidget *w) {
    QList<int> e;
    const QString prop = ulvtest::RunXTool(QStringLiteral("xprop"),
                                           {QStringLiteral("-display"), ulvtest::XDisplayName(),
                                            QStringLiteral("-id"), QString::number(w->winId()),
                                            QStringLiteral("_NET_FRAME_EXTENTS")});
    const auto m =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(prop);
    if (m.hasMatch())
        for (int i = 1; i <= 4; ++i)
            e << m.captured(i).toInt();
    return e;
}

} // namespace

// The extents come as left, right, top, bottom. A client area at 100,100 of 200x50 with extents 1,
// 1, 20, 1 gives an outer rectangle at 99,80 of 202x71.
QRect OuterOnServer(QWidget *w) {
    const QRect client = ulvtest::ServerGeometry(w->winId());
    const QList<int> e = FrameExtents(w);
    if (e.size() != 4)
        return client;
    return client.adjusted(-e[0], -e[2], e[1], e[3]);
}

QRect ShownBoxOuter(const std::function<void()> &ask, bool framed) {
    QRect outer;
    ulvtest::DriveRealBoxes({[&](QMessageBox &box) {
        const QDeadlineTimer deadline(10000);
        // Settled: framed (where a window manager frames it) and at the
        // same place on two looks 100 ms apart.
        QRect last;
        while (!deadline.hasExpired()) {
            QTest::qWait(100);
            // A box that is hidden, or not yet framed where a frame is due, counts as a null
            // rectangle. Two null looks in a row do not pass for a settled box.
            const QRect now = box.isVisible() && (!framed || FrameExtents(&box).size() == 4)
                                  ? OuterOnServer(&box)
                                  : QRect();
            if (!now.isNull() && now == last) {
                outer = now;
                break;
            }
            last = now;
        }
        // Also reached when the time runs out. Without an answer the box would stay open and ask()
        // would not return.
        box.done(QMessageBox::Ok);
    }});
    ask();
    ulvtest::StopDrivingBoxes();
    return outer;
}

// A failed QVERIFY returns from this function only, so a caller with further steps has to ask
// QTest whether the test has failed.
void CheckBoxIsCentred(ulvtest::TestDb &db, bool overWindow, bool framed, bool inactive) {
    QRect expected, box;
    ulv::MessageBoxes::ClearCalls();
    if (overWindow) {
        std::unique_ptr<ulv::TUlvaneMain> own;
        if (!inactive)
            own = std::make_unique<ulv::TUlvaneMain>();
        QWidget *w = inactive ? ulv::Application->MainForm() : own.get();
        QVERIFY(w);
        QWidget &window = *w;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (inactive) {
            QApplication::setActiveWindow(nullptr); // another program's is active
            QVERIFY(!QApplication::activeWindow());
        } else {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        // Away from the screen's centre, where a box centred on the screen
        // would pass for one centred over the window; then once the window
        // manager has framed it and it is where it was put.
        window.move(60, 80);
        QRect last;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QTest::qWait(100);
            const QRect now = OuterOnServer(&window);
            // With a frame the outer size must differ from the client size, which shows that the
            // extents have arrived. The origin is refused because a window that has not been
            // placed yet may report it.
            if (now == last && (!framed || now.size() != window.size()) &&
                now.topLeft() != QPoint())
                break;
            last = now;
        }
        expected = OuterOnServer(&window);
        box = ShownBoxOuter(
            [] {
                ulv::MessageBoxes::Show(QStringLiteral("确认将【采编部】改成【流通部】吗？"),
                                        ulv::InfoCaption,
                                        ulv::MB_YESNO | ulv::MB_ICONQUESTION | ulv::MB_DEFBUTTON2);
            },
            framed);
        // The main window belongs to the application and outlives this check, so it goes back to
        // the place it had before the move.
        if (inactive) {
            window.hide();
            static_cast<ulv::TForm &>(window).CenterOnScreen();
        }
    } else {
        // A visible window would be what the box is centred over. The hidden ones are remembered
        // so that exactly those are shown again.
        QWidgetList hidden;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) {
                hidden << w;
                w->hide();
            }
        // Without its table the listing fails while the window is being constructed, and the
        // report comes before any window shows. The name is restored before the first check that
        // could leave the function.
        db.exec(QStringLiteral("ALTER TABLE lib_people RENAME TO lib_people_away"));
        box = ShownBoxOuter([] { ulv::TUlvaneMain window; }, framed);
        db.exec(QStringLiteral("ALTER TABLE lib_people_away RENAME TO lib_people"));
        for (QWidget *w : hidden)
            w->show();
        expected = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(ulv::MessageBoxes::Calls().size(), size_t(1));
        QCOMPARE(ulv::MessageBoxes::Calls()[0].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
    }
    QVERIFY2(!box.isNull(), "the box never settled on the server");
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    // Both ways, to the pixel that halving an odd difference leaves.
    const QPoint off =
        (box.topLeft() + box.bottomRight()) - (expected.topLeft() + expected.bottomRight());
    // `off` is twice the distance between the centres, so 1 means half a pixel. A box 100 wide on
    // a screen 1023 wide starts at 461 and ends at 560: the sum 1021 against 1022 gives -1.
    QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1,
             qPrintable(QStringLiteral("box at %1, centred on %2").arg(text(box), text(expected))));
}

} // namespace looktest
