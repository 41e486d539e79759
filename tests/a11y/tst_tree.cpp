// The accessibility tree of the two windows as a screen reader gets it:
// every field named by its label, the arrow read as what it means, the
// windows as dialogs with their caption and description, btMod's expanded
// state, the blank list entries told apart; and a keyboard-only rename.
#include "tests/a11y/Watchdog.h"
#include "tests/support/Boxes.h"
#include "tests/support/DbParaFixture.h"
#include "tests/support/Keys.h"
#include "tests/support/MainWinFixture.h"

#include "platform/MessageBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace ulvtest;

namespace {

QAccessibleInterface *Iface(QObject *o) {
    return QAccessible::queryAccessibleInterface(o);
}

// The texts of the labels that label the control (AT-SPI: labelled-by).
QStringList LabelledBy(QObject *control) {
    QStringList out;
    for (const auto &rel : Iface(control)->relations(QAccessible::Label))
        out << rel.first->text(QAccessible::Name);
    return out;
}

// The names a screen reader reads for the entries of a box's list.
QStringList EntryNames(ulv::TComboBox *box) {
    QAccessibleInterface *list = Iface(box->view());
    QStringList out;
    for (int i = 0; i < list->childCount(); ++i)
        out << list->child(i)->text(QAccessible::Name);
    return out;
}

struct Item {
    int start;
    int end;
    QString text;
};

const char *BoundaryName(QAccessible::TextBoundaryType type) {
    switch (type) {
    case QAccessible::CharBoundary:
        return "char";
    case QAccessible::WordBoundary:
        return "word";
    case QAccessible::SentenceBoundary:
        return "sentence";
    case QAccessible::ParagraphBoundary:
        return "paragraph";
    case QAccessible::LineBoundary:
        return "line";
    default:
        return "none";
    }
}

void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget();
    QVERIFY2(target, "no control has the focus");
    QTest::keyClick(target, Qt::Key(key), mods);
}

} // namespace

class TreeTest : public QObject {
    Q_OBJECT

    ulvtest::Watchdog watchdog_;

    // One call of the field's text interface, which must answer within a
    // second.
    Item Call(QAccessibleTextInterface *text, const char *side, int offset,
              QAccessible::TextBoundaryType type) {
        watchdog_.Arm(QByteArray("the text ") + side + " offset " + QByteArray::number(offset) +
                          ", " + BoundaryName(type) + " boundary,",
                      std::chrono::seconds(1));
        Item item{};
        if (qstrcmp(side, "before") == 0)
            item.text = text->textBeforeOffset(offset, type, &item.start, &item.end);
        else if (qstrcmp(side, "at") == 0)
            item.text = text->textAtOffset(offset, type, &item.start, &item.end);
        else
            item.text = text->textAfterOffset(offset, type, &item.start, &item.end);
        watchdog_.Disarm();
        return item;
    }

private slots:
    void renameWindowNamesEachField_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::newRow("old name") << "cbOld"
                                  << "旧单位名称";
        QTest::newRow("new name") << "cbNew"
                                  << "新单位名称(选择或输入)";
    }
    void renameWindowNamesEachField() {
        QFETCH(QString, control);
        QFETCH(QString, label);
        MainWinFixture fx;
        fx.load({"图书馆"});
        QVERIFY(fx.open());
        auto *box = fx.win()->findChild<ulv::TComboBox *>(control);
        QVERIFY(box);
        QCOMPARE(LabelledBy(box), QStringList{label});
        QAccessibleInterface *iface = Iface(box);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
#ifndef Q_OS_UNIX
        QCOMPARE(iface->text(QAccessible::Name), label);
#endif
        // Where the name is the box's text (AT-SPI), it is the visible one.
        QCOMPARE(iface->text(QAccessible::Value), box->Text());
    }

    void renameWindowIsDialogWithCaptionAndArrowReadAsMeaning() {
        MainWinFixture fx;
        fx.load({});
        QVERIFY(fx.open());
        QAccessibleInterface *win = Iface(fx.win());
        QCOMPARE(win->role(), QAccessible::Dialog);
        QCOMPARE(win->text(QAccessible::Name), QStringLiteral("批量修改单位名称"));
        QCOMPARE(Iface(fx.win()->Label3)->text(QAccessible::Name), QStringLiteral("改成"));
        QCOMPARE(fx.win()->Label3->text(), QStringLiteral("===>"));
        // The application's children are its windows: that is where a
        // screen reader starts.
        QAccessibleInterface *app = Iface(qApp);
        bool listed = false;
        for (int i = 0; i < app->childCount(); ++i)
            listed = listed || app->child(i)->object() == fx.win();
        QVERIFY(listed);
    }

    void blankEntriesAreToldApartByPlace() {
        MainWinFixture fx;
        // With the fixed empty entry: four blanks, one of them two spaces.
        fx.load({"图书馆", Null, "", "  ", " 教务处 ", "财务处  ", "\t总馆"});
        QVERIFY(fx.open());
        ulv::TComboBox *box = fx.win()->cbOld;
        const QStringList shown = Items(box);
        const QStringList names = EntryNames(box);
        QCOMPARE(names.size(), shown.size());
        // Names with blanks around them say where and how many.
        const QHash<QString, QString> told = {
            {"图书馆", "图书馆"},
            {" 教务处 ", "教务处（前有1个空格，后有1个空格）"},
            {"财务处  ", "财务处（后有2个空格）"},
            {"\t总馆", "总馆（前有1个空格）"},
        };
        QStringList blanks;
        for (int i = 0; i < shown.size(); ++i) {
            const QString place = QStringLiteral("第%1项").arg(i + 1);
            if (i > 0 && !shown[i].trimmed().isEmpty()) {
                QCOMPARE(names[i], told.value(shown[i], QStringLiteral("(unexpected entry)")));
                continue;
            }
            if (i == 0) {
                QCOMPARE(names[i], shown[i]);
                continue;
            }
            QVERIFY2(names[i].startsWith(QStringLiteral("空白项")) && names[i].endsWith(place),
                     qPrintable(names[i]));
            blanks << names[i];
        }
        QCOMPARE(blanks.size(), 4);
        QVERIFY2(blanks.contains(QStringLiteral("空白项（2个空格），第") +
                                 QString::number(shown.indexOf("  ") + 1) + "项"),
                 qPrintable(blanks.join('|')));
        blanks.removeDuplicates();
        QCOMPARE(blanks.size(), 4);
        // The list still shows what it showed.
        QCOMPARE(box->view()->model()->data(box->view()->model()->index(1, 0)).toString(),
                 QString());
        QCOMPARE(shown.mid(0, 2), (QStringList{"请选择要修改的单位", ""}));
    }

    void parametersWindowNamesEachField_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("masked");
        QTest::newRow("data source") << "edOdbc"
                                     << "ODBC名称" << false;
        QTest::newRow("login") << "edUser"
                               << "登录标识号" << true;
        QTest::newRow("password") << "edPass"
                                  << "密码" << true;
    }
    void parametersWindowNamesEachField() {
        QFETCH(QString, control);
        QFETCH(QString, label);
        QFETCH(bool, masked);
        Session s;
        ulv::TDbPara *f = nullptr;
        QVERIFY2(s.StartShown(f), NotActive);
        QTest::mouseClick(f->btMod, Qt::LeftButton);
        auto *edit = f->findChild<QLineEdit *>(control);
        QVERIFY(edit);
        QAccessibleInterface *iface = Iface(edit);
        QCOMPARE(iface->text(QAccessible::Name), label);
        QCOMPARE(LabelledBy(edit), QStringList{label});
        // Masked fields stay masked to the screen reader too.
        QCOMPARE(bool(iface->state().passwordEdit), masked);
    }

    // Word, sentence, line and character moves at every offset of a field
    // (Qt 6.4's word and sentence boundaries at a field's end never
    // return): each item holds its offset and is the text between its
    // offsets, the items at successive offsets make up the text, the one
    // before an offset ends where the one at it begins and the one after
    // begins where it ends; masked, nothing but "*"; one attribute run.
    void textBoundariesAtEveryOffset_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words"); // empty: not pinned
        QTest::newRow("one word") << "edOdbc"
                                  << "NoSuchDS" << QStringList{"NoSuchDS"};
        QTest::newRow("words, blanks, a full stop")
            << "edOdbc"
            << "Lib  ODBC. Two" << QStringList{"Lib", "  ", "ODBC", ". ", "Two"};
        QTest::newRow("ends in blanks") << "edOdbc"
                                        << "Lib  " << QStringList{"Lib", "  "};
        QTest::newRow("Chinese with blanks around") << "edOdbc"
                                                    << " 图书馆 数据源。 " << QStringList{};
        QTest::newRow("empty") << "edOdbc"
                               << "" << QStringList{};
        QTest::newRow("masked login") << "edUser"
                                      << "qz 12.x" << QStringList{"*******"};
        QTest::newRow("masked password") << "edPass"
                                         << "pw12" << QStringList{"****"};
    }
    void textBoundariesAtEveryOffset() {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        Session s;
        ulv::TDbPara *f = nullptr;
        QVERIFY2(s.StartShown(f), NotActive);
        QTest::mouseClick(f->btMod, Qt::LeftButton);
        auto *edit = f->findChild<QLineEdit *>(control);
        QVERIFY(edit);
        edit->setText(text);
        QAccessibleTextInterface *iface = Iface(edit)->textInterface();
        QVERIFY(iface);
        const QString shown =
            edit->echoMode() == QLineEdit::Normal ? text : QString(text.size(), QLatin1Char('*'));
        const int n = iface->characterCount();
        QCOMPARE(n, int(shown.size()));

        for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                QAccessible::SentenceBoundary, QAccessible::LineBoundary}) {
            QStringList items; // the items at successive offsets
            for (int offset = -2; offset <= n + 1; ++offset) {
                const QByteArray where = QByteArray(BoundaryName(type)) + " at " +
                                         QByteArray::number(offset) + " of \"" + shown.toUtf8() +
                                         "\"";
                const Item before = Call(iface, "before", offset, type);
                const Item at = Call(iface, "at", offset, type);
                const Item after = Call(iface, "after", offset, type);
                for (const Item &item : {before, at, after}) {
                    if (item.start < 0) {
                        QVERIFY2(item.text.isEmpty() && item.end < 0, where);
                        continue;
                    }
                    QVERIFY2(item.start < item.end && item.end <= n, where);
                    QVERIFY2(item.text == shown.mid(item.start, item.end - item.start), where);
                }
                if (offset < 0 || offset >= n)
                    continue;
                QVERIFY2(at.start <= offset && offset < at.end, where);
                QVERIFY2(before.start < 0 ? at.start == 0 : before.end == at.start, where);
                QVERIFY2(after.start < 0 ? at.end == n : after.start == at.end, where);
                if (at.start == offset)
                    items << at.text;
            }
            QCOMPARE(items.join(QString()), shown);
            if (type == QAccessible::WordBoundary && !words.isEmpty())
                QCOMPARE(items, words);
            if (type == QAccessible::LineBoundary && n > 0)
                QCOMPARE(items, QStringList{shown});
        }
        QCOMPARE(iface->text(0, n), shown);
        int start = -1, end = -1;
        iface->attributes(n / 2, &start, &end);
        QCOMPARE(std::make_pair(start, end), std::make_pair(0, n));
    }

    void parametersWindowSpeaksItsExplanationAndExpandedState() {
        Session s;
        ulv::TDbPara *f = nullptr;
        QVERIFY2(s.StartShown(f), NotActive);
        QAccessibleInterface *win = Iface(f);
        QCOMPARE(win->role(), QAccessible::Dialog);
        QCOMPARE(win->text(QAccessible::Name), QStringLiteral("设置数据库【Lib】连接参数"));
        QCOMPARE(win->text(QAccessible::Description),
                 QStringLiteral("数据库连接出错！！！\n首先检查数据库服务器是否已运行；\n"
                                "再检查与服务器的通信是否正常；\n"
                                "再检查数据库参数是否是正确（注意不要随意改动）。\n"
                                "确定无误后，重新运行系统。或与系统管理员联系。"));

        QAccessibleInterface *mod = Iface(f->btMod);
        QCOMPARE(mod->role(), QAccessible::PushButton);
        QCOMPARE(mod->text(QAccessible::Name), QStringLiteral("修改数据库连接参数"));
        QVERIFY(mod->state().expandable);
        QVERIFY(!mod->state().expanded);
        QVERIFY(mod->state().focusable);
        // Pressed the way a screen reader presses it: its default action.
        QVERIFY(mod->actionInterface());
        QCOMPARE(mod->actionInterface()->actionNames().value(0),
                 QAccessibleActionInterface::pressAction());
        mod->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(f->grbBox->isVisible());
        QVERIFY(mod->state().expanded);
        QVERIFY(!mod->state().collapsed);
        // The other buttons keep Qt's own interface.
        QCOMPARE(Iface(f->btExit)->text(QAccessible::Name), QStringLiteral("取消"));
        QVERIFY(!Iface(f->btExit)->state().expandable);
    }

    // A question is a dialog that its question describes; the other boxes
    // are alerts (announced as warnings), as Qt makes every box.
    void questionBoxIsDialogOthersAlerts_data() {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<int>("role");
        QTest::newRow("question") << uint(ulv::MB_YESNO | ulv::MB_ICONQUESTION | ulv::MB_DEFBUTTON2)
                                  << int(QAccessible::Dialog);
        QTest::newRow("done") << uint(ulv::MB_OK) << int(QAccessible::AlertMessage);
        QTest::newRow("information")
            << uint(ulv::MB_OK | ulv::MB_ICONINFORMATION) << int(QAccessible::AlertMessage);
        QTest::newRow("error") << uint(ulv::MB_OK | ulv::MB_ICONSTOP)
                               << int(QAccessible::AlertMessage);
    }
    void questionBoxIsDialogOthersAlerts() {
        QFETCH(uint, flags);
        QFETCH(int, role);
        MainWinFixture fx; // the application object
        const QString text = QStringLiteral("确认将【图书馆】改成【总馆】吗？");
        int seenRole = -1;
        QString name, description;
        ulvtest::CloseRealBoxes(QMessageBox::No, [&](QMessageBox &box) {
            QAccessibleInterface *iface = Iface(&box);
            seenRole = iface->role();
            name = iface->text(QAccessible::Name);
            description = iface->text(QAccessible::Description);
        });
        ulv::MessageBoxes::Show(text, ulv::InfoCaption, flags);
        ulvtest::StopDrivingBoxes();
        QCOMPARE(seenRole, role);
        QCOMPARE(name, ulv::InfoCaption);
        if (role == QAccessible::Dialog)
            QCOMPARE(description, text);
    }

    // Where-am-I names the key that opens the list: Alt+Down, since Down
    // moves to the next entry.
    void boxNamesTheKeyThatOpensItsList() {
        MainWinFixture fx;
        fx.load({"图书馆"});
        QVERIFY(fx.open());
        QAccessibleInterface *box = Iface(fx.win()->cbOld);
        const QString altDown =
            QKeySequence(Qt::AltModifier | Qt::Key_Down).toString(QKeySequence::NativeText);
        QVERIFY(box->actionInterface());
        const QStringList actions = box->actionInterface()->actionNames();
        QVERIFY(actions.contains(QAccessibleActionInterface::showMenuAction()));
        QCOMPARE(box->actionInterface()->keyBindingsForAction(
                     QAccessibleActionInterface::showMenuAction()),
                 QStringList{altDown});
        QCOMPARE(box->text(QAccessible::Accelerator), altDown);
        // The action opens the list, as the key does.
        box->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(fx.win()->cbOld->view()->isVisible());
        QVERIFY(box->state().expanded);
        fx.win()->cbOld->hidePopup();
    }

    // The panel's two red notes label no field: the fields they concern
    // are described by them, and so is the panel.
    void panelNotesDescribeTheFields() {
        Session s;
        ulv::TDbPara *f = nullptr;
        QVERIFY2(s.StartShown(f), NotActive);
        QTest::mouseClick(f->btMod, Qt::LeftButton);
        const QString keep = QStringLiteral("请不要随意改动！！！");
        const QString note =
            QStringLiteral("注意：此参数是与数据库连接使用的参数，非操作员用户和密码。");
        QCOMPARE(Iface(f->grbBox)->text(QAccessible::Description), keep + "\n" + note);
        QCOMPARE(Iface(f->edOdbc)->text(QAccessible::Description), keep + "\n" + note);
        QCOMPARE(Iface(f->edUser)->text(QAccessible::Description), note);
        QCOMPARE(Iface(f->edPass)->text(QAccessible::Description), note);
    }

    // Tab, Space, arrows, typing and Enter only, each to whatever control
    // has the focus, in the window's tab order; the boxes answered by keys.
    void keyboardOnlyRename() {
        MainWinFixture fx;
        fx.load({"图书馆", "财务处", "图书馆"});
        QVERIFY(fx.open());
        ulv::TUlvaneMain *w = fx.win();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->Button2));
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->CheckBox1));
        Key(Qt::Key_Space);
        QVERIFY(w->Button1->isEnabled());
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->cbOld));
        Key(Qt::Key_Down); // the empty entry
        Key(Qt::Key_Down); // 图书馆
        QCOMPARE(w->cbOld->Text(), QStringLiteral("图书馆"));
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->cbNew));
        TypeText(QApplication::focusWidget(), QStringLiteral("总馆"));
        Key(Qt::Key_Tab); // wraps to the start button, enabled now
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->Button1));

        QStringList shown;
        const auto keyInBox = [](QMessageBox &box, Qt::Key key, Qt::KeyboardModifiers mods) {
            QWidget *target = QApplication::focusWidget();
            QTest::keyClick(target && box.isAncestorOf(target) ? target : &box, key, mods);
        };
        // Each box runs these steps: the question moves from 否 to 是, then
        // Enter presses the focused button.
        ulvtest::DriveRealBoxes({
            [&](QMessageBox &box) {
                shown << box.text();
                if (box.buttons().size() == 2)
                    keyInBox(box, Qt::Key_Backtab, Qt::ShiftModifier);
            },
            [&](QMessageBox &box) { keyInBox(box, Qt::Key_Return, Qt::NoModifier); },
        });
        ulv::MessageBoxes::ClearCalls();
        Key(Qt::Key_Return); // returns once both boxes are answered
        ulvtest::StopDrivingBoxes();

        QCOMPARE(shown, (QStringList{"确认将【图书馆】改成【总馆】吗？", "处理完成！"}));
        const auto &calls = ulv::MessageBoxes::Calls();
        QCOMPARE(int(calls.size()), 2);
        QCOMPARE(calls[0].result, int(ulv::IDYES));
        QCOMPARE(fx.rows(), (QStringList{"总馆", "财务处", "总馆"}));
    }
};

QTEST_MAIN(TreeTest)
#include "tst_tree.moc"
