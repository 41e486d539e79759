// The real question box of the start button: it cannot be dismissed with
// Escape or its close button, Enter presses the default No, and the
// standard buttons read in Chinese.
#include "tests/mainwin/MainWinFixture.h"

#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace mainwin;

class QuestionBoxTest : public QObject {
    Q_OBJECT

private slots:
    void escapeAndCloseIgnoredEnterPressesNo() {
        Fixture fx;
        const QStringList rows = {"图书馆", "财务处"};
        fx.load(rows);
        QVERIFY(fx.open());
        auto *w = fx.win();
        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        w->cbOld->setFocus();
        QTest::keyClick(w->cbOld, Qt::Key_Down);
        QTest::keyClick(w->cbOld, Qt::Key_Down); // 图书馆
        QCOMPARE(w->cbOld->ItemIndex(), 2);

        // Polls for the modal box and drives it one step per tick, checking
        // after each step that the box is still up.
        int step = 0;
        bool upAfterEscape = false, upAfterClose = false;
        QStringList buttons;
        QString defaultButton;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            switch (step++) {
            case 0:
                for (QAbstractButton *b : box->buttons())
                    buttons << b->text();
                defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case 1:
                upAfterEscape = true;
                box->close();
                break;
            case 2:
                upAfterClose = true;
                QTest::keyClick(box, Qt::Key_Return);
                break;
            default:
                break;
            }
        });
        poll.start();
        QTest::mouseClick(w->Button1, Qt::LeftButton); // returns once the box is answered
        poll.stop();

        QVERIFY(upAfterEscape);
        QVERIFY(upAfterClose);
        QCOMPARE(buttons.size(), 2);
        QVERIFY2(buttons[0].startsWith(QStringLiteral("是")), qPrintable(buttons.join(',')));
        QVERIFY2(buttons[1].startsWith(QStringLiteral("否")), qPrintable(buttons.join(',')));
        QCOMPARE(defaultButton, buttons[1]);
        const auto &calls = ulv::MessageBoxes::calls();
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(calls[0].result, int(ulv::IDNO));
        QCOMPARE(fx.rows(), rows);
        QCOMPARE(w->cbOld->ItemIndex(), 2);
    }

    void completionBoxReadsOk() {
        Fixture fx;
        QString button;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            button = box->buttons().value(0) ? box->buttons().value(0)->text() : QString();
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start();
        QCOMPARE(ulv::MessageBoxes::Show(QStringLiteral("处理完成！"), QStringLiteral("提示信息"),
                                         ulv::MB_OK),
                 int(ulv::IDOK));
        poll.stop();
        QVERIFY2(button.startsWith(QStringLiteral("确定")), qPrintable(button));
    }
};

QTEST_MAIN(QuestionBoxTest)
#include "tst_questionbox.moc"
