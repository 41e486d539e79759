// The real question box of the start button: it cannot be dismissed with
// Escape or its close button, Enter presses the default No, and the
// standard buttons read in Chinese.
#include "tests/support/MainWinFixture.h"

#include "platform/MessageBox.h"
#include "tests/support/Boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace ulvtest;

class QuestionBoxTest : public QObject {
    Q_OBJECT

private slots:
    void escapeAndCloseIgnoredEnterPressesNo() {
        MainWinFixture fx;
        const QStringList rows = {"图书馆", "财务处"};
        fx.load(rows);
        QVERIFY(fx.open());
        auto *w = fx.win();
        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        w->cbOld->setFocus();
        QTest::keyClick(w->cbOld, Qt::Key_Down);
        QTest::keyClick(w->cbOld, Qt::Key_Down); // 图书馆
        QCOMPARE(w->cbOld->ItemIndex(), 2);

        // Each step runs in the box's own loop after the one before, so the
        // box may be checked still up after Escape and after its close button.
        bool upAfterEscape = false, upAfterClose = false;
        QStringList buttons;
        QString defaultButton;
        ulvtest::DriveRealBoxes({
            [&](QMessageBox &box) {
                for (QAbstractButton *b : box.buttons())
                    buttons << b->text();
                defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
                QTest::keyClick(&box, Qt::Key_Escape);
            },
            [&](QMessageBox &box) {
                upAfterEscape = box.isVisible();
                box.close();
            },
            [&](QMessageBox &box) {
                upAfterClose = box.isVisible();
                QTest::keyClick(&box, Qt::Key_Return);
            },
        });
        QTest::mouseClick(w->Button1, Qt::LeftButton); // returns once the box is answered
        ulvtest::StopDrivingBoxes();

        QVERIFY(upAfterEscape);
        QVERIFY(upAfterClose);
        QCOMPARE(buttons.size(), 2);
        QVERIFY2(buttons[0].startsWith(QStringLiteral("是")), qPrintable(buttons.join(',')));
        QVERIFY2(buttons[1].startsWith(QStringLiteral("否")), qPrintable(buttons.join(',')));
        QCOMPARE(defaultButton, buttons[1]);
        const auto &calls = ulv::MessageBoxes::Calls();
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(calls[0].result, int(ulv::IDNO));
        QCOMPARE(fx.rows(), rows);
        QCOMPARE(w->cbOld->ItemIndex(), 2);
    }

    void completionBoxReadsOk() {
        MainWinFixture fx;
        QString button;
        QMessageBox::Icon icon = QMessageBox::Warning;
        ulvtest::DriveRealBoxes({[&](QMessageBox &box) {
            button = box.buttons().value(0) ? box.buttons().value(0)->text() : QString();
            icon = box.icon();
            QTest::keyClick(&box, Qt::Key_Return);
        }});
        QCOMPARE(ulv::MessageBoxes::Show(QStringLiteral("处理完成！"), QStringLiteral("提示信息"),
                                         ulv::MB_OK),
                 int(ulv::IDOK));
        ulvtest::StopDrivingBoxes();
        QCOMPARE(icon, QMessageBox::NoIcon);
        QVERIFY2(button.startsWith(QStringLiteral("确定")), qPrintable(button));
    }
};

QTEST_MAIN(QuestionBoxTest)
#include "tst_questionbox.moc"
