// The rename window on a SQLite lib_people: design, load, the start button's
// guard, the question and the rename, and the failures.
#include "tests/support/Keys.h"
#include "tests/support/MainWinFixture.h"

#include "Startup.h"
#include "platform/MessageBox.h"
#include "tests/support/Boxes.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace ulvtest;
using ulv::MessageBoxes;

namespace {
// The first old-name entry and the text cbOld shows after a load. It is an entry rather than a
// name, so the start button must do nothing while it is selected.
const QString Prompt = QStringLiteral("请选择要修改的单位");
// The caption of the question and of the completion box. Failure and refusal boxes carry
// ulv::ApplicationTitle instead, which lets a test tell the two kinds apart.
const QString Info = QStringLiteral("提示信息");
const QString Done = QStringLiteral("处理完成！");
// Old-name list: prompt, '', then as SQLite lists them: NULL, '', ' 教务处 ',
// '图书馆', '财务处'.
const QStringList Rows = {"财务处", Null, "", " 教务处 ", "图书馆", "财务处"};
} // namespace

// Drives the rename window with simulated mouse and key events and checks what the operator would
// see, which message boxes were raised and what the table then holds. One fixture serves the whole
// class; a test fills lib_people, opens the window over it, and cleanup closes that window again.
// Message boxes go through ulv::MessageBoxes, so a test must queue its answers before the action
// that raises them and read the recorded calls afterwards. Changes to the database itself outlast
// a test and have to be undone in it.
class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWinFixture> fx_;
    // Counts QMessageBoxes that really appeared during the current test; cleanup requires it to be
    // zero.
    int realBoxes_ = 0;
    // Fetches the window from the fixture on each call, as tests open a new one every time. Use it
    // only after open() has succeeded.
    ulv::TUlvaneMain *w() { return fx_->win(); }

    // Ticking is what enables Button1, so a test that means to start a rename calls this before
    // Start.
    void Tick() { QTest::mouseClick(w()->CheckBox1, Qt::LeftButton); }
    void Start() { QTest::mouseClick(w()->Button1, Qt::LeftButton); }
    // Chooses old-name entry k with the arrow keys, as an operator would.
    void ChooseOld(int k) {
        w()->cbOld->setFocus();
        // The steps count from the current entry, so k equals the entry's index only when the
        // prompt (0) is still selected, as it is after a load. With Rows, five steps reach '图书馆'.
        for (int i = 0; i < k; ++i)
            QTest::keyClick(w()->cbOld, Qt::Key_Down);
    }
    void TypeInto(ulv::TComboBox *box, const QString &text) {
        box->setFocus();
        // Selecting everything first makes the typed text replace what the box shows, such as the
        // prompt. Empty text types nothing, so the box then keeps its content.
        box->lineEdit()->selectAll();
        TypeText(box, text);
    }

private slots:
    // Created once for the run, so tests share the fixture's database and each one loads the rows
    // it needs.
    void initTestCase() { fx_ = std::make_unique<MainWinFixture>(); }
    void cleanupTestCase() { fx_.reset(); }
    void init() {
        // Calls are cleared here and not in cleanup, so a test's counts, such as "exactly two
        // boxes", start from zero for every data row.
        MessageBoxes::ClearCalls();
        MessageBoxes::ClearAnswers();
        // Every box is answered through the wrapper; a real one is a fault
        // of the test or the code and must not hang the run.
        realBoxes_ = 0;
        ulvtest::CloseRealBoxes(0, [this](QMessageBox &) { ++realBoxes_; });
    }
    void cleanup() {
        fx_->closeWindow();
        // Drops answers a test queued but did not use, for instance the IDOK left over after a No,
        // so they cannot answer a box in the next test.
        MessageBoxes::ClearAnswers();
        ulvtest::StopDrivingBoxes();
        // Kept last because a failing QCOMPARE returns at once, which would skip any clean-up
        // placed after it.
        QCOMPARE(realBoxes_, 0);
    }

    // The name column is also the object name by which design() finds the widget. Geometry is
    // relative to the window, and the caption and enabled state are those after a load with the
    // check box not ticked.
    void design_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("Label1") << "Label1" << QRect(16, 16, 60, 12) << "旧单位名称" << true;
        QTest::newRow("Label2") << "Label2" << QRect(200, 16, 132, 12) << "新单位名称(选择或输入)"
                                << true;
        QTest::newRow("Label3") << "Label3" << QRect(168, 40, 24, 12) << "===>" << true;
        QTest::newRow("cbOld") << "cbOld" << QRect(16, 32, 145, 20) << Prompt << true;
        QTest::newRow("cbNew") << "cbNew" << QRect(200, 32, 145, 20) << "" << true;
        QTest::newRow("Button1") << "Button1" << QRect(16, 64, 185, 25) << "开始处理" << false;
        QTest::newRow("Button2") << "Button2" << QRect(272, 64, 73, 25) << "退出" << true;
        QTest::newRow("CheckBox1")
            << "CheckBox1" << QRect(16, 96, 177, 17) << "我已经备份好数据库" << true;
    }
    void design() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        fx_->load(Rows);
        QVERIFY(fx_->open());
        auto *c = w()->findChild<QWidget *>(name);
        QVERIFY(c);
        QCOMPARE(c->geometry(), geometry);
        QCOMPARE(c->isEnabled(), enabled);
        // family() gives the family that was asked for, whether or not it is installed, while
        // QFontInfo below reports the size of the font actually in use.
        QCOMPARE(c->font().family(), QStringLiteral("SimSun"));
        QCOMPARE(QFontInfo(c->font()).pixelSize(), 12);
        // The three kinds of control keep their text in different places. QAbstractButton covers
        // both the push buttons and the check box.
        QString text;
        if (auto *l = qobject_cast<QLabel *>(c))
            text = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(c))
            text = b->text();
        else if (auto *cb = qobject_cast<ulv::TComboBox *>(c))
            text = cb->Text();
        QCOMPARE(text, caption);
    }

    void windowFrameTabOrderAndFocus() {
        fx_->load(Rows);
        QVERIFY(fx_->open());
        QCOMPARE(w()->windowTitle(), QStringLiteral("批量修改单位名称"));
        QCOMPARE(w()->size(), QSize(364, 125));
        // Equal minimum and maximum sizes mean the operator cannot resize the window.
        QCOMPARE(w()->minimumSize(), w()->maximumSize());
        QVERIFY(!(w()->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w()->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!w()->CheckBox1->isChecked());
        QVERIFY(!w()->Button1->isDefault() && !w()->Button2->isDefault());
        // Focus arrives only once the window system has activated the window, so this waits
        // instead of checking once.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w()->Button2));

        QStringList order;
        QWidget *x = w()->Button1;
        // The focus chain is a ring that also holds the window itself and inner widgets such as
        // the combo boxes' line edits. Taking only direct children that accept Tab leaves the five
        // controls. Button1 is listed although disabled, because the focus policy does not depend
        // on the enabled state.
        do {
            if (x->parentWidget() == w() && (x->focusPolicy() & Qt::TabFocus))
                order << x->objectName();
            x = x->nextInFocusChain();
        } while (x != w()->Button1);
        QCOMPARE(order, (QStringList{"Button1", "Button2", "CheckBox1", "cbOld", "cbNew"}));
    }

    void load_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("oldList");
        QTest::addColumn<QStringList>("newList");
        // The prompt and the blank entry do not come from the table, so the old list has two
        // entries even with no rows, while the new list has none.
        QTest::newRow("empty table") << QStringList{} << QStringList{Prompt, ""} << QStringList{};
        // The old list shows names as stored, the new list trims them: ' 图书馆 ' becomes a second
        // '图书馆', and such duplicates stay. Full-width blanks (U+3000) are not trimmed. NULL
        // appears as empty text in both, so five rows give seven old entries and five new ones.
        QTest::newRow("NULL, blanks and duplicates after trimming")
            << QStringList{"图书馆", Null, " 图书馆 ", "Ａ", "　财务处　"}
            << QStringList{Prompt, "", "", " 图书馆 ", "　财务处　", "图书馆", "Ａ"}
            << QStringList{"", "图书馆", "　财务处　", "图书馆", "Ａ"};
    }
    void load() {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, oldList);
        QFETCH(QStringList, newList);
        fx_->load(rows);
        QVERIFY(fx_->open());
        QCOMPARE(Items(w()->cbOld), oldList);
        QCOMPARE(Items(w()->cbNew), newList);
        QCOMPARE(w()->cbOld->ItemIndex(), 0);
        QCOMPARE(w()->cbOld->Text(), Prompt);
        // Unlike the old list, the new one has no prompt, so nothing is selected until the
        // operator chooses or types.
        QCOMPARE(w()->cbNew->ItemIndex(), -1);
        QCOMPARE(w()->cbNew->Text(), QString());
        QVERIFY(MessageBoxes::Calls().empty());
    }

    void tickAndUntick_data() {
        QTest::addColumn<bool>("bySpace");
        QTest::newRow("mouse") << false;
        QTest::newRow("space bar") << true;
    }
    void tickAndUntick() {
        QFETCH(bool, bySpace);
        fx_->load(Rows);
        QVERIFY(fx_->open());
        // Both ways of toggling must have the same effect on Button1, so the data row only picks
        // the input device.
        const auto toggle = [&] {
            if (bySpace) {
                w()->CheckBox1->setFocus();
                QTest::keyClick(w()->CheckBox1, Qt::Key_Space);
            } else {
                Tick();
            }
        };
        toggle();
        QVERIFY(w()->CheckBox1->isChecked());
        QVERIFY(w()->Button1->isEnabled());
        toggle();
        QVERIFY(!w()->Button1->isEnabled());
        Start(); // a disabled button ignores the click
        QVERIFY(MessageBoxes::Calls().empty());
    }

    // The start button only acts on a selected entry beyond the prompt.
    void startWithoutEntryDoesNothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("prompt selected") << ""
                                         << "";
        QTest::newRow("typed text that begins no entry") << "档案"
                                                         << "";
        // The text equals entry 5 letter for letter, yet pasting it does not count as choosing
        // that entry, so the start button must stay silent.
        QTest::newRow("pasted text equal to an entry") << ""
                                                       << "图书馆";
    }
    void startWithoutEntryDoesNothing() {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        fx_->load(Rows);
        QVERIFY(fx_->open());
        // With the box ticked the button is enabled, so a missing question is due to the entry and
        // not to a disabled button.
        Tick();
        if (!typed.isEmpty())
            TypeInto(w()->cbOld, typed);
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            w()->cbOld->setFocus();
            w()->cbOld->lineEdit()->selectAll();
            QTest::keyClick(w()->cbOld, Qt::Key_V, Qt::ControlModifier);
            // Proves the paste arrived; otherwise the test could pass with the prompt still in the
            // box.
            QCOMPARE(w()->cbOld->Text(), pasted);
        }
        Start();
        QVERIFY(MessageBoxes::Calls().empty());
        QCOMPARE(fx_->rows(), Rows);
    }

    // Entry numbers for Rows are: 0 the prompt, 1 the fixed blank, 2 NULL, 3 '', 4 ' 教务处 ', 5
    // '图书馆', 6 '财务处'. The expected rows keep the order of Rows.
    void rename_data() {
        QTest::addColumn<int>("chooseOld"); // arrow-key downs from the prompt; -1: typed
        QTest::addColumn<QString>("typedOld");
        QTest::addColumn<QString>("typedNew");
        QTest::addColumn<QString>("meanwhile"); // SQL run after the load
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("rowsAfter");

        QTest::newRow("chosen entry, Yes")
            << 5 << ""
            << "档案馆"
            << "" << int(ulv::IDYES) << "确认将【图书馆】改成【档案馆】吗？"
            << QStringList{"财务处", Null, "", " 教务处 ", "档案馆", "财务处"};
        // Only '图' is typed; the box completes it to '图书馆', and both the question and the update
        // use the completed name.
        QTest::newRow("typed prefix uses the completed text")
            << -1 << "图"
            << "档案馆"
            << "" << int(ulv::IDYES) << "确认将【图书馆】改成【档案馆】吗？"
            << QStringList{"财务处", Null, "", " 教务处 ", "档案馆", "财务处"};
        QTest::newRow("old name with blanks matches with them")
            << 4 << ""
            << "教务处"
            << "" << int(ulv::IDYES) << "确认将【 教务处 】改成【教务处】吗？"
            << QStringList{"财务处", Null, "", "教务处", "图书馆", "财务处"};
        // Entry 1 stands for empty text, so the third row changes while the NULL row stays NULL.
        QTest::newRow("empty entry renames empty text, not NULL")
            << 1 << ""
            << "未分配"
            << "" << int(ulv::IDYES) << "确认将【】改成【未分配】吗？"
            << QStringList{"财务处", Null, "未分配", " 教务处 ", "图书馆", "财务处"};
        // Two rows hold '财务处', and one rename must change both.
        QTest::newRow("empty new name stores empty text")
            << 6 << ""
            << ""
            << "" << int(ulv::IDYES) << "确认将【财务处】改成【】吗？"
            << QStringList{"", Null, "", " 教务处 ", "图书馆", ""};
        QTest::newRow("blanks around new name shown, then trimmed")
            << 5 << ""
            << "  档案馆  "
            << "" << int(ulv::IDYES) << "确认将【图书馆】改成【  档案馆  】吗？"
            << QStringList{"财务处", Null, "", " 教务处 ", "档案馆", "财务处"};
        QTest::newRow("answer No changes nothing")
            << 5 << ""
            << "档案馆"
            << "" << int(ulv::IDNO) << "确认将【图书馆】改成【档案馆】吗？" << Rows;
        // The row becomes '馆' behind the window's back, so the update matches nothing. That is no
        // failure: the completion box still comes and the lists are reloaded.
        QTest::newRow("old name no row holds any more")
            << 5 << ""
            << "档案馆"
            << "update lib_people set pe_deptment = '馆' where pe_deptment = '图书馆'"
            << int(ulv::IDYES) << "确认将【图书馆】改成【档案馆】吗？"
            << QStringList{"财务处", Null, "", " 教务处 ", "馆", "财务处"};
    }
    void rename() {
        QFETCH(int, chooseOld);
        QFETCH(QString, typedOld);
        QFETCH(QString, typedNew);
        QFETCH(QString, meanwhile);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, rowsAfter);

        fx_->load(Rows);
        QVERIFY(fx_->open());
        // Runs after open(), so the window's lists still show the names from before this change.
        if (!meanwhile.isEmpty())
            fx_->db().exec(meanwhile);
        Tick();
        if (chooseOld >= 0)
            ChooseOld(chooseOld);
        else
            TypeInto(w()->cbOld, typedOld);
        TypeInto(w()->cbNew, typedNew);
        // Taken before Start, because a completed rename reloads the lists and resets both boxes.
        // The No branch compares against these values.
        const QString oldShown = w()->cbOld->Text();
        const int oldIndex = w()->cbOld->ItemIndex();
        const QString newShown = w()->cbNew->Text();

        // Answers are used in the order queued: the first for the question, the second for the
        // completion box, which comes only after a Yes.
        MessageBoxes::SetNextAnswer(answer);
        MessageBoxes::SetNextAnswer(ulv::IDOK);
        Start();

        const auto &calls = MessageBoxes::Calls();
        QVERIFY(!calls.empty());
        QCOMPARE(calls[0].text, question);
        QCOMPARE(calls[0].caption, Info);
        QCOMPARE(calls[0].flags, 0x124u);
        QCOMPARE(fx_->rows(), rowsAfter);
        if (answer == ulv::IDYES) {
            QCOMPARE(int(calls.size()), 2);
            QCOMPARE(calls[1].text, Done);
            QCOMPARE(calls[1].caption, Info);
            QCOMPARE(calls[1].flags, 0u);
            // Reloaded from the database's new state.
            QCOMPARE(w()->cbOld->Text(), Prompt);
            QCOMPARE(w()->cbOld->ItemIndex(), 0);
            QCOMPARE(w()->cbNew->Text(), QString());
            QCOMPARE(w()->cbNew->ItemIndex(), -1);
            const auto listed = fx_->db().column(QStringLiteral(
                "select pe_deptment from lib_people group by pe_deptment order by pe_deptment"));
            // The expected list is read straight from the database. mid(2) skips the prompt and
            // the fixed blank, and the fixture's NULL marker is turned into empty text, as the
            // window shows it.
            QCOMPARE(Items(w()->cbOld).mid(2), FromDepts(listed).replaceInStrings(Null, ""));
        } else {
            QCOMPARE(int(calls.size()), 1);
            QCOMPARE(w()->cbOld->Text(), oldShown);
            QCOMPARE(w()->cbOld->ItemIndex(), oldIndex);
            QCOMPARE(w()->cbNew->Text(), newShown);
        }
        // The tick survives either answer, so the operator can start another rename without
        // ticking again.
        QVERIFY(w()->CheckBox1->isChecked());
        QVERIFY(w()->Button1->isEnabled());
    }

    // A new name code page 936 cannot hold is refused before the question,
    // each such character named once; an old name holding one is the
    // database's own and is renamed like any other.
    void namesCodePage936CannotHold_data() {
        QTest::addColumn<int>("chooseOld");
        QTest::addColumn<QString>("typedNew");
        QTest::addColumn<QString>("refusal"); // empty: the question comes
        QTest::addColumn<QStringList>("rowsAfter");
        const QString head = QStringLiteral("【新单位名称】中有代码页936（GBK）不能表示的字符");
        const QString tail = QStringLiteral("，请改用其他字符.");
        // Old-name list: prompt, '', '图书馆', '流通😀部'.
        const QStringList rows = {"图书馆", "流通😀部"};
        QTest::newRow("typed new name with an emoji")
            << 2 << "档案😀馆" << head + "“😀”（U+1F600）" + tail << rows;
        // The emoji occurs twice but is named once, 'a' fits the code page and is left out, and
        // the rest follow in order of first appearance. The emoji is reported as one code point,
        // U+1F600, not as two surrogates.
        QTest::newRow("several characters, each once, in order")
            << 2 << "😀a₩😀\u200B"
            << head + "“😀”（U+1F600）、“₩”（U+20A9）、“\u200B”（U+200B）" + tail << rows;
        // Typing '流' completes to the stored '流通😀部', so the check has to cover the completed text
        // and not only the typed letters.
        QTest::newRow("new name completed from the list of stored names")
            << 2 << "流" << head + "“😀”（U+1F600）" + tail << rows;
        QTest::newRow("old name holding one is renamed") << 3 << "流通部"
                                                         << "" << QStringList{"图书馆", "流通部"};
    }
    void namesCodePage936CannotHold() {
        QFETCH(int, chooseOld);
        QFETCH(QString, typedNew);
        QFETCH(QString, refusal);
        QFETCH(QStringList, rowsAfter);
        fx_->load({"图书馆", "流通😀部"});
        QVERIFY(fx_->open());
        Tick();
        ChooseOld(chooseOld);
        TypeInto(w()->cbNew, typedNew);
        const QString oldShown = w()->cbOld->Text();
        const QString newShown = w()->cbNew->Text();
        // Both answers are queued for every data row; a refusal raises a single box, and cleanup
        // discards whatever is left.
        MessageBoxes::SetNextAnswer(ulv::IDYES);
        MessageBoxes::SetNextAnswer(ulv::IDOK);
        Start();
        const auto &calls = MessageBoxes::Calls();
        QVERIFY(!calls.empty());
        if (refusal.isEmpty()) {
            // The question is built from the texts shown in the boxes, since they may be longer
            // than what was typed.
            QCOMPARE(calls[0].text, QStringLiteral("确认将【") + oldShown +
                                        QStringLiteral("】改成【") + newShown +
                                        QStringLiteral("】吗？"));
            QCOMPARE(int(calls.size()), 2);
        } else {
            QCOMPARE(int(calls.size()), 1);
            QCOMPARE(calls[0].text, refusal);
            QCOMPARE(calls[0].caption, QString::fromUtf8(ulv::ApplicationTitle));
            QCOMPARE(calls[0].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
            // After a refusal both names stay as they were, so the operator can correct the new
            // one.
            QCOMPARE(w()->cbOld->Text(), oldShown);
            QCOMPARE(w()->cbNew->Text(), newShown);
        }
        QCOMPARE(fx_->rows(), rowsAfter);
    }

    void firstLoadFails() {
        fx_->load({});
        fx_->db().exec(QStringLiteral("drop table lib_people"));
        std::unique_ptr<ulv::TUlvaneMain> win;
        // The constructor itself loads the lists and reports the failure, so the answer must be
        // waiting before the window is made.
        ulv::MessageBoxes::SetNextAnswer(ulv::IDOK);
        win = std::make_unique<ulv::TUlvaneMain>(); // the report comes during creation
        const auto calls = MessageBoxes::Calls();
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(calls[0].caption, QString::fromUtf8(ulv::ApplicationTitle));
        QCOMPARE(calls[0].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
        QVERIFY(calls[0].text.contains(QLatin1String("lib_people")));
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        // A failed load leaves a usable window with the same two fixed entries as an empty table.
        QCOMPARE(Items(win->cbOld), (QStringList{Prompt, ""}));
        QCOMPARE(win->cbOld->Text(), Prompt);
        QCOMPARE(win->cbNew->Count(), 0);
        QCOMPARE(win->cbNew->Text(), QString());
        win.reset();
        // The database is shared, so the table dropped above has to be put back for the tests that
        // follow.
        fx_->db().resetTable();
    }

    void renameFails() {
        fx_->load(Rows);
        QVERIFY(fx_->open());
        // The trigger makes SQLite abort any update of lib_people with this message, which the
        // error box must pass on. Reading still works, so only the rename fails.
        fx_->db().exec(QStringLiteral("create trigger refuse before update on lib_people "
                                      "begin select raise(abort, 'rename refused'); end;"));
        Tick();
        ChooseOld(5);
        TypeInto(w()->cbNew, QStringLiteral("档案馆"));
        // Taken before Start to show that a failed rename neither reloads nor changes the lists.
        const QStringList oldList = Items(w()->cbOld), newList = Items(w()->cbNew);
        MessageBoxes::SetNextAnswer(ulv::IDYES);
        MessageBoxes::SetNextAnswer(ulv::IDOK);
        Start();
        const auto &calls = MessageBoxes::Calls();
        // The question and then the error; the completion box must not appear.
        QCOMPARE(int(calls.size()), 2);
        QCOMPARE(calls[1].caption, QString::fromUtf8(ulv::ApplicationTitle));
        QCOMPARE(calls[1].flags, unsigned(ulv::MB_OK | ulv::MB_ICONSTOP));
        QVERIFY2(calls[1].text.contains(QLatin1String("rename refused")),
                 qPrintable(calls[1].text));
        QCOMPARE(fx_->rows(), Rows);
        QCOMPARE(Items(w()->cbOld), oldList);
        QCOMPARE(Items(w()->cbNew), newList);
        QCOMPARE(w()->cbOld->Text(), QStringLiteral("图书馆"));
        QCOMPARE(w()->cbOld->ItemIndex(), 5);
        QCOMPARE(w()->cbNew->Text(), QStringLiteral("档案馆"));
        QVERIFY(w()->Button1->isEnabled());
        // The trigger lives in the shared database and would make later renames fail too.
        fx_->db().exec(QStringLiteral("drop trigger refuse"));
    }

    void exitButtonClosesWithoutQuestion() {
        fx_->load(Rows);
        QVERIFY(fx_->open());
        QTest::mouseClick(w()->Button2, Qt::LeftButton);
        QVERIFY(!w()->isVisible());
        QVERIFY(MessageBoxes::Calls().empty());
    }

    // Enter presses the focused button; neither button is a default one,
    // so with a modifier, or in a box, Enter presses nothing.
    void enterPressesTheFocusedButtonOnly() {
        fx_->load(Rows);
        QVERIFY(fx_->open());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w()->Button2));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
        QVERIFY(w()->isVisible());

        // Ticking and choosing an entry beyond the prompt makes the start button ready to ask, so
        // the silence after Enter in cbOld shows that the key did not reach it.
        Tick();
        ChooseOld(2); // cbOld now has the focus
        QTest::keyClick(w()->cbOld, Qt::Key_Return);
        QVERIFY(MessageBoxes::Calls().empty());
        w()->Button1->setFocus();
        // Answering No leaves the data and the window unchanged for the steps below.
        MessageBoxes::SetNextAnswer(ulv::IDNO);
        QTest::keyClick(w()->Button1, Qt::Key_Return);
        QCOMPARE(MessageBoxes::Calls().size(), size_t(1));
        QCOMPARE(MessageBoxes::Calls()[0].flags, 0x124u);

        w()->Button2->setFocus();
        // Enter on the number pad always carries the keypad modifier, which must not block the
        // press the way Shift does above.
        QTest::keyClick(w()->Button2, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!w()->isVisible());
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
