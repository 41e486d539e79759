// What an operator sees: the splash, rename and parameters windows drawn by
// a real X server at 24 bits, with the fonts that stand in for SimSun.

#include "Startup.h"
#include "common/unGlobal.h"
#include "data/dmLibData.h"
#include "forms/frmDbPara.h"
#include "forms/frmFlash.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/MessageBox.h"
#include "tests/look/LookFixture.h"
#include "tests/support/Boxes.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/SqliteDb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWindow>
#include <QtTest>

#include <map>
#include <memory>

using namespace ulv;
using ulvtest::ServerGeometry;
using ulvtest::ServerPosition;
using ulvtest::XDisplayName;

namespace {

// The size the private server's screen must have. The expected places are worked out from it and
// not asked from Qt, so a wrong idea of the screen on Qt's side is noticed.
const QSize Screen(1024, 768);

// Windows by the name used in the rows below: "Flash", "UlvaneMain",
// "DbPara" (collapsed) and "DbPara+" (after the settings panel is revealed).
struct Shot {
    // Borrowed, not owned. Null marks a shot that was not taken, which the tests check before they
    // look at the rest.
    QWidget *window = nullptr;
    // The image starts at the window's client corner, so pixel x,y of it is point x,y of the
    // window and control positions can be used on it directly.
    QImage image;          // the window's client area as the server shows it
    QPoint at;             // where the server put it
    // Kept as copies because "DbPara" and "DbPara+" are the same widget: by the time the tests
    // run, the widget itself knows only its expanded size.
    QRect geometry, frame; // as the window knew them when captured
};

// Counts the pixels of each colour in the rectangle and takes the most frequent. In a label the
// background covers more pixels than the strokes, so this finds the background without knowing the
// palette. Points outside the image are skipped, and on a tie the colour with the lower value
// wins.
QColor CommonColour(const QImage &img, const QRect &r) {
    QMap<QRgb, int> n;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.valid(x, y))
                ++n[img.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = n.cbegin(); it != n.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

// The sum of the three channel differences, from 0 for equal colours to 765 between black and
// white. Pure red is 510 away from white.
int Distance(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// Width of the ink of the whole text in this font, drawn without any clip.
int ReferenceInkWidth(const QFont &font, const QString &text) {
    // 20 pixels are left free on both sides and 5 above the text, because a glyph may reach beyond
    // its advance width. The result can then serve as the width of uncut text.
    const QFontMetrics fm(font);
    QImage img(fm.horizontalAdvance(text) + 40, fm.height() + 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPoint(20, 5 + fm.ascent()), text);
    }
    QRect box;
    // The same threshold of 96 that is used for labels on screen, so that blended glyph edges are
    // counted alike in both and the two widths can be compared.
    ulvtest::FindInk(
        img, img.rect(), [](const QColor &c) { return Distance(c, Qt::white) > 96; }, &box);
    return box.width();
}

} // namespace

// The windows are built and photographed once, in initTestCase. Most tests then compare these
// shots and the widgets' own data with fixed rows, while the tests on clicks and message boxes
// show the live windows again and hide them afterwards.
class LookTest : public QObject {
    Q_OBJECT

private:
    // Exists from the construction of the test object, so it is in place before initTestCase makes
    // the application and its windows.
    ulvtest::PrivateStore store_; // none: no settings key
    std::unique_ptr<ulvtest::SqliteDb> db_;
    std::unique_ptr<TApplication> app_;
    std::unique_ptr<TFlash> flash_;
    std::unique_ptr<TDbPara> dbPara_;
    // The shots point to windows owned elsewhere. After cleanupTestCase has deleted those, no
    // entry may be used any more.
    std::map<QString, Shot> shots_;

    // What the X server shows of the window; false, failing the test, when
    // it never shows the window at its size.
    bool capture(QWidget *w, const QString &name) {
        w->show();
        // The image is cut out of a picture of the whole screen, so anything lying on top of the
        // window would end up in it.
        w->raise();
        if (!QTest::qWaitForWindowExposed(w))
            return false;
        // Qt knows a new size at once, but the server applies it later. Without the wait the grab
        // after btMod's click could still show the collapsed 105 pixels.
        if (!QTest::qWaitFor([w] { return ServerGeometry(w->winId()).size() == w->size(); }))
            return false;
        // Painted whole now, and the server holds every pixel before the grab.
        w->repaint();
        QGuiApplication::sync();
        // Position and image both come from the server, and the geometry as Qt sees it is stored
        // beside them, so that a test can compare the two views.
        Shot s;
        s.window = w;
        s.at = ServerPosition(w->winId());
        s.geometry = w->geometry();
        s.frame = w->frameGeometry();
        const QImage root = ulvtest::GrabRoot(XDisplayName());
        s.image = root.copy(QRect(s.at, w->size()));
        // Saved for a person to look at when a test fails. The plus sign is kept out of the file
        // name: "DbPara+" becomes look-DbPara-expanded.png.
        s.image.save(ulvtest::ArtefactDir() + QStringLiteral("/look-") +
                     QString(name).replace(QLatin1Char('+'), QLatin1String("-expanded")) +
                     QStringLiteral(".png"));
        shots_[name] = s;
        return true;
    }

    // An unknown name gives an empty shot and not a new map entry, so a test sees a null window or
    // image and fails cleanly. The reference stays valid when more shots are added, since a
    // std::map does not move its elements.
    const Shot &shot(const QString &name) {
        static const Shot none;
        const auto it = shots_.find(name);
        return it == shots_.end() ? none : it->second;
    }

    // A control of a window, looked up by its name.
    QWidget *control(const QString &window, const QString &name) {
        // The search goes down through all levels, so controls inside the group box are found from
        // the window as well. Null comes back when either the shot or the control is missing.
        QWidget *w = shot(window).window;
        return w ? w->findChild<QWidget *>(name) : nullptr;
    }

private slots:
    void initTestCase() {
        // The tests ask the X server about window ids and pixels, which has no meaning on another
        // Qt platform. A failure here skips the remaining tests, as QTest does after a failed
        // initTestCase.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QGuiApplication::primaryScreen()->depth(), 24);
        ulvtest::OdbcSandbox::Shared();
        // Made before the application and its forms, because the rename window lists the units
        // from this database while it is being constructed.
        db_ = std::make_unique<ulvtest::SqliteDb>(QStringLiteral("LibODBC"));
        db_->insertDepts({QStringLiteral("采编部"), QStringLiteral("流通部")});

        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        app_->SetTitle(QString::fromUtf8(ApplicationTitle));
        // Answers held ready in case a window reports an error while it is built: the run then
        // goes on to the check of Calls() below, which shows the text, and does not hang in a box.
        for (int i = 0; i < 4; ++i)
            MessageBoxes::SetNextAnswer(IDOK);

        ConnStatus = ConnectingStatus;
        flash_ = std::make_unique<TFlash>();
        flash_->show();
        flash_->Refresh();
        QVERIFY2(capture(flash_.get(), QStringLiteral("Flash")), "Flash not shown at its size");
        // Hidden once photographed, so that the next window is not captured with this one on the
        // screen.
        flash_->hide();

        // The data module comes first, since the rename window reads through its database
        // connection.
        app_->CreateForm(LibDM);
        QVERIFY(LibDM);
        app_->CreateForm(UlvaneMain);
        QVERIFY2(capture(UlvaneMain, QStringLiteral("UlvaneMain")),
                 "UlvaneMain not shown at its size");
        UlvaneMain->hide();

        dbPara_ = std::make_unique<TDbPara>();
        QVERIFY2(capture(dbPara_.get(), QStringLiteral("DbPara")), "DbPara not shown at its size");
        auto *btMod = dbPara_->findChild<QPushButton *>(QStringLiteral("btMod"));
        QVERIFY(btMod);
        // The same window is captured a second time under another name. From here on it stays
        // expanded, so the collapsed state exists only in the first shot.
        btMod->click();
        QVERIFY2(capture(dbPara_.get(), QStringLiteral("DbPara+")),
                 "DbPara+ not shown at its size");
        // The answers that were not needed must go, or they would be given to the boxes that later
        // tests want to see for real.
        MessageBoxes::ClearAnswers();
        // The message is chosen with a second test for emptiness, because the macro may build its
        // message even when the check passes and Calls()[0] does not exist then.
        QVERIFY2(MessageBoxes::Calls().empty(),
                 MessageBoxes::Calls().empty() ? "" : qPrintable(MessageBoxes::Calls()[0].text));
    }

    // The windows made here go before the application, and the database goes last, when no form
    // that reads from it is left.
    void cleanupTestCase() {
        flash_.reset();
        dbPara_.reset();
        app_.reset();
        ulvtest::ForgetStartedForms();
        db_.reset();
    }

    void windowsHaveTheirCaptionSizeAndPlace_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<bool>("centred");
        QTest::newRow("Flash") << "Flash" << QStringLiteral("澄屿软件") << QSize(400, 300) << true;
        QTest::newRow("UlvaneMain")
            << "UlvaneMain" << QStringLiteral("批量修改单位名称") << QSize(364, 125) << true;
        QTest::newRow("DbPara") << "DbPara" << QStringLiteral("设置数据库【Lib】连接参数")
                                << QSize(483, 105) << true;
        // Outer height 261 with whatever frame the window system draws; here
        // there is none, and the group box must show down to y 225.
        QTest::newRow("DbPara expanded")
            << "DbPara+" << QStringLiteral("设置数据库【Lib】连接参数") << QSize(483, 261) << false;
    }
    void windowsHaveTheirCaptionSizeAndPlace() {
        QFETCH(QString, window);
        QFETCH(QString, caption);
        QFETCH(QSize, client);
        QFETCH(bool, centred);
        const Shot &s = shot(window);
        QVERIFY(s.window);
        QCOMPARE(s.window->windowTitle(), caption);
        // The lower limit of 225 is the bottom of the group box, 112 + 113. The upper limit of 261
        // holds for the height with the frame, so a framed window has a lower client area and
        // still passes.
        if (window == QLatin1String("DbPara+")) {
            QCOMPARE(s.geometry.width(), client.width());
            QVERIFY2(s.geometry.height() >= 225 && s.frame.height() <= 261,
                     qPrintable(QStringLiteral("client %1, outer %2")
                                    .arg(s.geometry.height())
                                    .arg(s.frame.height())));
        } else {
            QCOMPARE(s.geometry.size(), client);
        }
        if (centred) {
            // Integer division decides the odd pixel. For the collapsed parameters window without
            // a frame, (1024 - 483) / 2 is 270 and (768 - 105) / 2 is 331.
            const QPoint expected((Screen.width() - s.frame.width()) / 2,
                                  (Screen.height() - s.frame.height()) / 2);
            QCOMPARE(s.frame.topLeft(), expected);
            // The place the server gave the window must be the one Qt believes in, otherwise the
            // centring above would only prove what Qt intended.
            QCOMPARE(s.at, s.geometry.topLeft());
        }
        QVERIFY2(!s.image.isNull() && s.image.size() == s.geometry.size(), "no capture");
        const QString icon =
            ulvtest::RunXTool(QStringLiteral("xprop"),
                              {QStringLiteral("-display"), XDisplayName(), QStringLiteral("-id"),
                               QString::number(s.window->winId()), QStringLiteral("_NET_WM_ICON")});
        // xprop lists the icon's size and then its picture as text. The message is cut to 80
        // characters so that a failure does not print all of it.
        QVERIFY2(icon.contains(QStringLiteral("Icon (32 x 32)")), qPrintable(icon.left(80)));
        // The task bar labels the window's button with its icon name: the
        // application title, whatever the caption.
        const QString iconName = ulvtest::RunXTool(
            QStringLiteral("xprop"),
            {QStringLiteral("-display"), XDisplayName(), QStringLiteral("-id"),
             QString::number(s.window->winId()), QStringLiteral("_NET_WM_ICON_NAME")});
        QCOMPARE(iconName.trimmed(), QStringLiteral("_NET_WM_ICON_NAME(UTF8_STRING) = \"") +
                                         QString::fromUtf8(ApplicationTitle) + QLatin1Char('"'));
    }

    // A rectangle counts from the control's parent. edOdbc at 72,16 lies in the group box at
    // 8,112, which makes it 80,128 in the window. Moving the box therefore changes one row and not
    // those of its contents.
    void controlsLieAtTheirRectangles_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect"); // width 0: sized to its text

        const struct {
            const char *window, *name;
            int x, y, w, h;
        } rows[] = {
            {"Flash", "Image1", 0, 0, 400, 300},
            {"Flash", "lbView", 16, 56, 0, 15},
            {"Flash", "Label1", 328, 24, 60, 15},
            {"Flash", "Image2", 296, 8, 33, 33},
            {"UlvaneMain", "Label1", 16, 16, 60, 12},
            {"UlvaneMain", "Label2", 200, 16, 132, 12},
            {"UlvaneMain", "Label3", 168, 40, 24, 12},
            {"UlvaneMain", "cbOld", 16, 32, 145, 20},
            {"UlvaneMain", "cbNew", 200, 32, 145, 20},
            {"UlvaneMain", "Button1", 16, 64, 185, 25},
            {"UlvaneMain", "Button2", 272, 64, 73, 25},
            {"UlvaneMain", "CheckBox1", 16, 96, 177, 17},
            {"DbPara", "Label4", 24, 8, 120, 12},
            {"DbPara", "Label5", 48, 32, 192, 12},
            {"DbPara", "Label8", 48, 48, 180, 12},
            {"DbPara", "Label6", 48, 64, 288, 12},
            {"DbPara", "Label7", 50, 80, 276, 12},
            {"DbPara", "btExit", 352, 72, 121, 25},
            {"DbPara", "btMod", 352, 40, 121, 25},
            {"DbPara+", "grbBox", 8, 112, 465, 113},
            {"DbPara+", "Label1", 24, 24, 48, 12},
            {"DbPara+", "Label2", 12, 48, 60, 12},
            {"DbPara+", "Label3", 48, 72, 24, 12},
            {"DbPara+", "Label10", 302, 24, 150, 15},
            {"DbPara+", "Label9", 8, 93, 348, 12},
            {"DbPara+", "edOdbc", 72, 16, 121, 20},
            {"DbPara+", "edUser", 72, 40, 121, 20},
            {"DbPara+", "edPass", 72, 64, 121, 20},
            {"DbPara+", "btOk", 336, 56, 121, 25},
        };
        for (const auto &r : rows)
            QTest::addRow("%s %s", r.window, r.name)
                << QString::fromLatin1(r.window) << QString::fromLatin1(r.name)
                << QRect(r.x, r.y, r.w, r.h);
    }
    void controlsLieAtTheirRectangles() {
        QFETCH(QString, window);
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QWidget *c = control(window, name);
        QVERIFY2(c, "no control of that name");
        // The windows are hidden again by now, so isVisible() would be false for all controls.
        // isVisibleTo() asks whether the control would show if its window did.
        QVERIFY(c->isVisibleTo(shot(window).window));
        // The width of such a label follows its text and font, so only its position and height are
        // fixed by the design.
        if (rect.width() == 0) {
            QCOMPARE(c->pos(), rect.topLeft());
            QCOMPARE(c->height(), rect.height());
        } else {
            QCOMPARE(c->geometry(), rect);
        }
    }

    // The check box is its whole rectangle, as on the operators' platform:
    // a click anywhere in its 177 x 17 ticks and unticks it, not only one
    // on the box or its text (which end near x 130).
    void checkBoxTakesClicksOverItsWholeRectangle() {
        UlvaneMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(UlvaneMain));
        QCheckBox *box = UlvaneMain->CheckBox1;
        QCOMPARE(box->size(), QSize(177, 17));
        // The check box belongs to the shared main window, so its state is kept and compared at
        // the end: four hits toggle it an even number of times and must bring it back.
        const bool before = box->isChecked();
        QStringList missed;
        // The points run from the box itself over its text to the empty part at the right. 176,16
        // is the last pixel inside 177 x 17.
        for (const QPoint at : {QPoint(6, 8), QPoint(100, 8), QPoint(150, 2), QPoint(176, 16)}) {
            const bool was = box->isChecked();
            QTest::mouseClick(box, Qt::LeftButton, {}, at);
            // A point also counts as missed when Button1 does not follow the tick, since the
            // button may be enabled only while the box is ticked.
            if (box->isChecked() == was || UlvaneMain->Button1->isEnabled() != box->isChecked())
                missed << QStringLiteral("%1,%2").arg(at.x()).arg(at.y());
        }
        // One pixel beyond the right edge. If this click were taken, it would be a fifth toggle
        // and the final comparison with `before` would fail.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(177, 8)); // just outside
        // Hidden before the checks, because a failing check leaves the function and the window
        // would stay on the screen for the tests that follow.
        UlvaneMain->hide();
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("no tick at ") + missed.join(u' ')));
        QCOMPARE(box->isChecked(), before);
    }

    void labelTextIsWhole_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixels");

        QTest::addColumn<QColor>("colour"); // invalid: the window-text colour

        const char *const red = "#ff0000", *const navy = "#000080", *const blue = "#0000ff";
        const struct {
            const char *window, *name, *text;
            int px;
            const char *colour;
        } rows[] = {
            {"Flash", "lbView", "系统正在连接数据库，请稍候...", 15, blue},
            {"Flash", "Label1", "澄屿软件", 15, navy},
            {"UlvaneMain", "Label1", "旧单位名称", 12, nullptr},
            {"UlvaneMain", "Label2", "新单位名称(选择或输入)", 12, nullptr},
            {"UlvaneMain", "Label3", "===>", 12, nullptr},
            {"DbPara", "Label4", "数据库连接出错！！！", 12, red},
            {"DbPara", "Label5", "首先检查数据库服务器是否已运行；", 12, red},
            {"DbPara", "Label8", "再检查与服务器的通信是否正常；", 12, red},
            {"DbPara", "Label6", "再检查数据库参数是否是正确（注意不要随意改动）。", 12, red},
            {"DbPara", "Label7", "确定无误后，重新运行系统。或与系统管理员联系。", 12, red},
            {"DbPara+", "Label1", "ODBC名称", 12, navy},
            {"DbPara+", "Label2", "登录标识号", 12, navy},
            {"DbPara+", "Label3", "密码", 12, navy},
            {"DbPara+", "Label10", "请不要随意改动！！！", 15, red},
            {"DbPara+", "Label9", "注意：此参数是与数据库连接使用的参数，非操作员用户和密码。", 12,
             red},
        };
        // A row without a colour passes an invalid QColor, which the test later replaces with the
        // label's own window-text colour.
        for (const auto &r : rows)
            QTest::addRow("%s %s", r.window, r.name)
                << QString::fromLatin1(r.window) << QString::fromLatin1(r.name)
                << QString::fromUtf8(r.text) << r.px
                << (r.colour ? QColor(QLatin1String(r.colour)) : QColor());
    }
    void labelTextIsWhole() {
        QFETCH(QString, window);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, pixels);
        QFETCH(QColor, colour);
        auto *label = qobject_cast<QLabel *>(control(window, name));
        QVERIFY2(label, "no label of that name");
        QCOMPARE(label->text(), text);

        // The font asked for, or the stand-in, at the designed pixel size.
        const QFontInfo fi(label->font());
        // QFontInfo tells which font is really used, while label->font() would only repeat what
        // was asked for.
        QVERIFY2(fi.family() == QLatin1String("SimSun") ||
                     fi.family().startsWith(QLatin1String("AR PL UMing")),
                 qPrintable(fi.family()));
        QCOMPARE(fi.pixelSize(), pixels);
        // Full hinting rounds each Latin advance up ("===>" 25 px at 12 px).
        QVERIFY(label->font().hintingPreference() != QFont::PreferFullHinting);

        const QFontMetrics fm(label->font());
        const QRect area = label->contentsRect();
        // The advance width includes the space after the last glyph, so this is slightly stricter
        // than the ink needs. It catches a font change that makes a text too wide before any pixel
        // is looked at.
        QVERIFY2(fm.horizontalAdvance(text) <= area.width(),
                 qPrintable(QStringLiteral("text %1 px wide in %2 px")
                                .arg(fm.horizontalAdvance(text))
                                .arg(area.width())));
        QVERIFY2(
            fm.height() <= area.height(),
            qPrintable(
                QStringLiteral("text %1 px high in %2 px").arg(fm.height()).arg(area.height())));

        // On screen: the ink inside the label is as wide as the whole text's.
        const Shot &s = shot(window);
        // mapTo adds up the offsets of all parents, so a label in the group box is found at its
        // place in the window's image.
        const QRect onScreen(label->mapTo(s.window, QPoint(0, 0)), label->size());
        const QColor bg = CommonColour(s.image, onScreen);
        // Behind the splash labels lies a picture and not one background colour, so distance from
        // a background cannot mark the ink there. Their text is blue or navy, and a surplus of
        // blue over red marks it instead: 255 for the one, 128 for the other.
        const bool overPicture = window == QLatin1String("Flash");
        QRect ink;
        const int n = ulvtest::FindInk(
            s.image, onScreen,
            [&](const QColor &c) {
                return overPicture ? c.blue() - c.red() > 50 : Distance(c, bg) > 96;
            },
            &ink);
        QVERIFY2(n > 0, "no text on screen");
        const int whole = ReferenceInkWidth(label->font(), text);
        // One pixel may be lost to the different blending of edges. Anything more means that the
        // label has cut the text at a side.
        QVERIFY2(ink.width() >= whole - 1,
                 qPrintable(QStringLiteral("ink %1 px wide on screen, whole text %2 px")
                                .arg(ink.width())
                                .arg(whole)));

        // The strokes are drawn in the label's colour: the strongest ink
        // pixel lies between the background and that colour (the edges of
        // a 12 px glyph are blended with the background).
        if (overPicture)
            return;
        if (!colour.isValid())
            colour = label->palette().color(QPalette::WindowText);
        // FindInk serves only to visit the pixels here. The predicate remembers the colour
        // farthest from the background and answers false, so no pixel counts as ink and no
        // rectangle is needed.
        QColor strongest = bg;
        ulvtest::FindInk(
            s.image, onScreen,
            [&](const QColor &c) {
                if (Distance(c, bg) > Distance(strongest, bg))
                    strongest = c;
                return false;
            },
            nullptr);
        // d leads from the background to the wanted colour and p to the strongest pixel found. A
        // stroke blended with the background lies on the line along d, only closer to the start.
        const double d[3] = {double(colour.red() - bg.red()), double(colour.green() - bg.green()),
                             double(colour.blue() - bg.blue())};
        const double p[3] = {double(strongest.red() - bg.red()),
                             double(strongest.green() - bg.green()),
                             double(strongest.blue() - bg.blue())};
        // t is how far along d the pixel lies, 0 at the background and 1 at the full colour. qMax
        // keeps the divisor from being zero if the wanted colour is the background itself.
        const double t = (d[0] * p[0] + d[1] * p[1] + d[2] * p[2]) /
                         qMax(1.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double off = 0;
        for (int i = 0; i < 3; ++i)
            off += qAbs(p[i] - t * d[i]);
        // On a background of 240,240,240 with red wanted, a half-blended pixel 247,120,120 gives t
        // near 0.5 and `off` below 1 and passes. Black gives t near 0.97 but `off` near 270, so
        // the wrong colour fails although it is strong enough.
        QVERIFY2(t > 0.3 && off < 60,
                 qPrintable(QStringLiteral("ink %1 on %2, not %3")
                                .arg(strongest.name(), bg.name(), colour.name())));
    }

    // One font for every control of a window, the edits and the inner parts
    // of the combo boxes included; only the warning line is larger.
    void everyControlHasTheWindowFont_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("UlvaneMain") << "UlvaneMain";
        QTest::newRow("DbPara") << "DbPara+";
    }
    void everyControlHasTheWindowFont() {
        QFETCH(QString, window);
        QWidget *w = shot(window).window;
        QVERIFY(w);
        QStringList wrong;
        // The search includes the parts Qt itself puts inside a combo box. These may take their
        // font from elsewhere and not follow the window's, so they are checked by the same rule.
        for (QWidget *c : w->findChildren<QWidget *>()) {
            const QFontInfo fi(c->font());
            const int expected = c->objectName() == QLatin1String("Label10") ? 15 : 12;
            // The misfits are collected and reported together, so that one run shows all the
            // controls that need attention.
            if (fi.pixelSize() != expected || !fi.family().startsWith(QLatin1String("AR PL UMing")))
                wrong << QStringLiteral("%1 (%2): %3 %4 px")
                             .arg(c->objectName(),
                                  QString::fromLatin1(c->metaObject()->className()), fi.family())
                             .arg(fi.pixelSize());
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        // Only the parameters window has a Label10. For the rename window the pointer is null and
        // the underline is not asked for.
        if (auto *warning = w->findChild<QLabel *>(QStringLiteral("Label10")))
            QVERIFY(warning->font().underline());
    }

    // A box fits the screen with its buttons on it whatever its text, and
    // the whole text can be read: a question about a 10,000-character name,
    // and an error report of an engine message as long, scrolled; a name of
    // 300 letters without blanks, which the label could only cut, whole in
    // the view; a short one whole in the label.
    void longTextBoxFitsTheScreen_data() {
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("blanks");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("question") << true << 10000 << true << true;
        QTest::newRow("error report") << false << 10000 << true << true;
        QTest::newRow("question, 300 letters without blanks") << true << 300 << false << false;
        QTest::newRow("question, 20 letters without blanks") << true << 20 << false << false;
    }
    void longTextBoxFitsTheScreen() {
        QFETCH(bool, question);
        QFETCH(int, length);
        QFETCH(bool, blanks);
        QFETCH(bool, scrolled);
        QString name;
        // Without blanks in Latin letters: between Chinese characters a line
        // may break anywhere, between letters only at a blank.
        const QString letters = blanks ? QStringLiteral("图书馆流通部") : QStringLiteral("Library");
        // The blank falls on index 49, 99 and so on, which makes 200 in 10,000 characters. Index
        // 9999 is one of them, so the long name ends in a blank, and the later comparisons prove
        // that it is not trimmed on its way to the box.
        for (int i = 0; i < length; ++i)
            name += blanks && i % 50 == 49 ? QChar(u' ') : letters[i % letters.size()];
        // The callback below only gathers what it sees into these variables. A failing check
        // inside it would return before the box is answered and leave the box open.
        QRect frame;
        QList<QRect> buttons;
        QString shown;
        int scrollRange = 0;
        QString labelText;
        bool labelWhole = false;
        ulvtest::DriveRealBoxes({[&](QMessageBox &box) {
            frame = box.frameGeometry();
            for (QAbstractButton *b : box.buttons())
                if (b->isVisible())
                    buttons << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
            // The presence of a text view tells which of the two layouts the box has chosen. Just
            // one of `shown` and `labelText` is filled, and the checks after the box go by that.
            if (auto *view = box.findChild<QPlainTextEdit *>()) {
                shown = view->toPlainText();
                scrollRange = view->verticalScrollBar()->maximum();
            } else if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                // Whole: no word wider than the label, no line below it.
                labelText = label->text();
                // minimumSizeHint() is as wide as the longest unbreakable word, and
                // heightForWidth() is the height that the wrapped text needs at the width the
                // label has.
                labelWhole = label->isVisible() &&
                             label->minimumSizeHint().width() <= label->width() &&
                             label->heightForWidth(label->width()) <= label->height();
            }
            QGuiApplication::sync();
            ulvtest::GrabRoot(XDisplayName())
                .save(ulvtest::ArtefactDir() + QStringLiteral("/look-long-") +
                      QString::fromLatin1(QTest::currentDataTag())
                          .replace(QLatin1Char(' '), QLatin1Char('-')) +
                      QStringLiteral(".png"));
            // The question is answered with No, so the unit is not renamed and the database keeps
            // its names for the next row.
            box.done(question ? QMessageBox::No : QMessageBox::Ok);
        }});
        QString text;
        if (question) {
            // The name goes into the database first and GetDept() then fills the lists again, so
            // the box gets its text along the same way as in daily use.
            db_->insertDepts({name});
            UlvaneMain->show();
            UlvaneMain->GetDept();
            // click() toggles, so it is sent only when the box is not ticked yet. Button1 is
            // enabled by the tick, and without it the click further down would do nothing.
            if (!UlvaneMain->CheckBox1->isChecked())
                UlvaneMain->CheckBox1->click();
            for (int i = 0; i < UlvaneMain->cbOld->Count(); ++i)
                if (UlvaneMain->cbOld->Item(i) == name)
                    UlvaneMain->cbOld->SetItemIndex(i);
            QCOMPARE(UlvaneMain->cbOld->Text(), name);
            // Returns only after the callback has answered the box, so the window can be hidden
            // right after it.
            UlvaneMain->Button1->click();
            UlvaneMain->hide();
            // Nothing was entered in cbNew, which is why the second pair of brackets in the
            // expected question is empty.
            text = QStringLiteral("确认将【") + name + QStringLiteral("】改成【】吗？");
        } else {
            text = name;
            MessageBoxes::Show(text, app_->Title(), MB_OK | MB_ICONSTOP);
        }
        ulvtest::StopDrivingBoxes();

        const QRect screen(QPoint(0, 0), Screen);
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())));
        // Only visible buttons were gathered, so a button that the layout has dropped fails the
        // count before the positions are checked.
        QCOMPARE(buttons.size(), question ? 2 : 1);
        for (const QRect &b : buttons)
            QVERIFY(screen.contains(b));
        if (!shown.isEmpty()) {
            QCOMPARE(shown, text);
            // The view's scroll range is zero when the whole text fits. The 300 letters without
            // blanks are such a case: they need the view for its wrapping, not for scrolling.
            QCOMPARE(scrollRange > 0, scrolled);
        } else {
            // An empty `shown` means that the label kept the text. Of the rows only the one with
            // 20 letters may come here.
            QVERIFY2(length < 100, "a long text stayed in the label");
            QCOMPARE(labelText, text);
            QVERIFY(labelWhole);
        }
    }

    // A box stands centred over the window it is asked over, and centred on
    // the screen when no window of the program is shown yet: the report of
    // a failed first load, before the rename window.
    void boxIsCentredOverItsWindowOrOnTheScreen_data() {
        QTest::addColumn<bool>("overWindow");
        QTest::addColumn<bool>("inactive");
        QTest::newRow("failed first load, no window shown") << false << false;
        QTest::newRow("question over the rename window") << true << false;
        QTest::newRow("over the main window, another program active") << true << true;
    }
    void boxIsCentredOverItsWindowOrOnTheScreen() {
        QFETCH(bool, overWindow);
        QFETCH(bool, inactive);
        // `framed` is false because main() starts only an X server and no window manager, so
        // waiting for a frame would run into the time limit.
        looktest::CheckBoxIsCentred(*db_, overWindow, false, inactive);
    }

    // The pictures are drawn as they are: the splash picture over the whole
    // window, the logo unscaled in the top-left corner of its area.
    void splashPicturesDrawnUnscaled() {
        const Shot &s = shot(QStringLiteral("Flash"));
        QVERIFY(!s.image.isNull());
        const QImage picture =
            QImage(QStringLiteral(":/ulvane/splash.jpg")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), QSize(400, 300));
        int differ = 0;
        // The comparison starts at row 100, below the labels and the logo that lie over the
        // picture: the lowest of them, lbView, ends at 71. The tolerance of 6 is for all three
        // channels together.
        for (int y = 100; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                if (Distance(QColor(picture.pixel(x, y)), QColor(s.image.pixel(x, y))) > 6)
                    ++differ;
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 pixels differ").arg(differ)));

        const QImage logo =
            QImage(QStringLiteral(":/ulvane/logo.ico")).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(logo.size(), QSize(32, 32));
        int opaque = 0;
        differ = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor c = QColor::fromRgba(logo.pixel(x, y));
                // Pixels that are not fully opaque are mixed with the splash picture behind them,
                // so their colour on screen is not the logo's and cannot be compared.
                if (c.alpha() < 255)
                    continue;
                ++opaque;
                // 296,8 is the corner of Image2. Its area is 33 x 33 and the logo 32 x 32, so a
                // logo stretched to fill the area or centred in it would differ here.
                if (Distance(c, QColor(s.image.pixel(296 + x, 8 + y))) > 6)
                    ++differ;
            }
        // Without this check a logo that loads almost fully transparent would pass, because no
        // pixel would be compared.
        QVERIFY(opaque > 300);
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 logo pixels differ").arg(differ)));
    }
};

int main(int argc, char **argv) {
    // Qt connects to the display when QApplication is constructed, so the server has to run before
    // that.
    ulvtest::XServer x;
    int rc = 0;
    {
        // The inner block destroys the test with its windows first and then the application, while
        // the server is still there to answer them. The server goes last, when main returns.
        QApplication qapp(argc, argv);
        LookTest t;
        rc = QTest::qExec(&t, argc, argv);
    }
    return rc;
}

#include "tst_windows.moc"
