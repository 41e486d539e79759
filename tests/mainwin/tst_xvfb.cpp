// The whole program on a private Xvfb display (xcb platform): startup on a
// SQLite lib_people, tick, choose, type a new name, answer the real boxes,
// then every row of the table is checked.
#include "tests/support/Keys.h"
#include "tests/support/PrivateStore.h"

#include "Startup.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "tests/support/Boxes.h"
#include "tests/support/SqliteDb.h"
#include "tests/support/XServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

class XvfbTest : public QObject {
    Q_OBJECT

private slots:
    void renameEndToEnd() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // No settings key: the module opens data source LibODBC.
        ulvtest::PrivateStore store;
        ulvtest::SqliteDb db;
        std::vector<std::optional<QString>> rows;
        const QStringList depts = {"图书馆", "财务处", " 教务处 ", "档案室", ""};
        for (int i = 0; i < 300; ++i)
            rows.push_back(i % 7 == 6 ? std::nullopt : std::optional<QString>(depts[i % 5]));
        db.insertDepts(rows);

        ulv::TApplication app;
        ulv::Startup(app);
        QVERIFY(ulv::UlvaneMain);
        QCOMPARE(app.MainForm(), static_cast<QWidget *>(ulv::UlvaneMain));
        ulv::TUlvaneMain *w = ulv::UlvaneMain;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow(); // no window manager on the display
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->Button2));

        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        QVERIFY(w->Button1->isEnabled());
        w->cbOld->setFocus();
        w->cbOld->lineEdit()->selectAll();
        ulvtest::TypeText(w->cbOld, QStringLiteral("财"));
        QCOMPARE(w->cbOld->Text(), QStringLiteral("财务处"));
        w->cbNew->setFocus();
        ulvtest::TypeText(w->cbNew, QStringLiteral(" 财务科 "));

        // Answers the question with Yes and the completion with OK, through
        // the real boxes on the display.
        QStringList asked;
        ulvtest::DriveRealBoxes({[&](QMessageBox &box) {
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            asked << box.text();
            QAbstractButton *b = box.button(QMessageBox::Yes);
            if (!b)
                b = box.button(QMessageBox::Ok);
            QTest::mouseClick(b, Qt::LeftButton);
        }});
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        ulvtest::StopDrivingBoxes();
        QCOMPARE(asked, (QStringList{"确认将【财务处】改成【 财务科 】吗？", "处理完成！"}));

        const auto after = db.allRows();
        QCOMPARE(int(after.size()), 300);
        for (int i = 0; i < 300; ++i) {
            std::optional<QString> expected = rows[i];
            if (expected == QStringLiteral("财务处"))
                expected = QStringLiteral("财务科");
            QCOMPARE(after[i].dept, expected);
        }
        QCOMPARE(w->cbOld->Text(), QStringLiteral("请选择要修改的单位"));

        QTest::mouseClick(w->Button2, Qt::LeftButton);
        QVERIFY(!w->isVisible());
    }
};

int main(int argc, char *argv[]) {
    // Fails the program when Xvfb does not come up in time; stops it at the end.
    ulvtest::XServer x;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    XvfbTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb.moc"
