// The edit rules of the editable combo box: what is selected and what the
// field shows after typing, other edits, Enter, arrows and focus changes.
#include "platform/ComboBox.h"
#include "tests/support/Keys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using ulv::TComboBox;

Q_DECLARE_METATYPE(ulv::TCompletionLetters)

class ComboBoxTest : public QObject {
    Q_OBJECT

private:
    // Steps: "type:<text>", "paste:<text>", "selectall", "popup", "popuphide",
    // "click:<row>" (in the dropped list), "focusout",
    // "key:Backspace|Delete|Enter|Down|Up".
    void Run(TComboBox &box, QPushButton &other, const QStringList &steps) {
        for (const QString &step : steps) {
            QWidget *target = box.view()->isVisible() ? static_cast<QWidget *>(box.view())
                                                      : static_cast<QWidget *>(&box);
            if (step.startsWith(QLatin1String("type:"))) {
                ulvtest::TypeText(target, step.mid(5));
            } else if (step.startsWith(QLatin1String("paste:"))) {
                QGuiApplication::clipboard()->setText(step.mid(6));
                QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
            } else if (step == QLatin1String("selectall")) {
                box.lineEdit()->selectAll();
            } else if (step == QLatin1String("popup")) {
                box.showPopup();
                QTRY_VERIFY(box.view()->isVisible());
            } else if (step == QLatin1String("popuphide")) {
                box.hidePopup();
                QTRY_VERIFY(!box.view()->isVisible());
            } else if (step.startsWith(QLatin1String("click:"))) {
                // The mouse over a row of the dropped list, then a click.
                QAbstractItemView *view = box.view();
                QTRY_VERIFY(view->isVisible());
                const QModelIndex row = box.model()->index(step.mid(6).toInt(), 0);
                view->scrollTo(row);
                const QPoint at = view->visualRect(row).center();
                QTest::mouseMove(view->viewport(), at);
                QTRY_COMPARE(view->currentIndex(), row);
                QTest::qWait(QApplication::doubleClickInterval() + 50);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTRY_VERIFY(!view->isVisible());
            } else if (step == QLatin1String("focusout")) {
                other.setFocus();
                QTRY_VERIFY(other.hasFocus());
            } else if (step == QLatin1String("key:Backspace")) {
                QTest::keyClick(target, Qt::Key_Backspace);
            } else if (step == QLatin1String("key:Delete")) {
                QTest::keyClick(target, Qt::Key_Delete);
            } else if (step == QLatin1String("key:Enter")) {
                QTest::keyClick(target, Qt::Key_Return);
            } else if (step == QLatin1String("key:Down")) {
                QTest::keyClick(target, Qt::Key_Down);
            } else if (step == QLatin1String("key:Up")) {
                QTest::keyClick(target, Qt::Key_Up);
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
    }

private slots:
    void edits_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("highlighted");
        QTest::addColumn<ulv::TCompletionLetters>("letters");

        // Entries: Beta, alpha, Alpha2, ALPHABET, 图书馆, 图书馆分馆, 流😀通部
        // The old-name box: a completed box shows the entry's own letters,
        // the typed part too.
        const auto entry = ulv::TCompletionLetters::Entry;
        const auto typed = ulv::TCompletionLetters::Typed;
        QTest::newRow("typed prefix selects first entry, case ignored")
            << QStringList{"type:AL"} << 1 << "alpha"
            << "pha" << entry;
        QTest::newRow("typed prefix of a later entry")
            << QStringList{"type:alpha2"} << 2 << "Alpha2"
            << "" << entry;
        QTest::newRow("typed whole entry in another case")
            << QStringList{"type:BETA"} << 0 << "Beta"
            << "" << entry;
        QTest::newRow("dropped list: typing selects, text as typed")
            << QStringList{"popup", "type:alphab"} << 3 << "alphab"
            << "" << entry;
        QTest::newRow("typed Chinese prefix") << QStringList{"type:图书"} << 4 << "图书馆"
                                              << "馆" << entry;
        QTest::newRow("typed prefix holding an emoji") << QStringList{"type:流😀"} << 6 << "流😀通部"
                                                       << "通部" << entry;
        QTest::newRow("typed text that begins no entry") << QStringList{"type:alx"} << -1 << "alx"
                                                         << "" << entry;
        QTest::newRow("backspace after completion deselects")
            << QStringList{"type:al", "key:Backspace"} << -1 << "al"
            << "" << entry;
        QTest::newRow("delete after completion deselects")
            << QStringList{"type:al", "key:Delete"} << -1 << "al"
            << "" << entry;
        QTest::newRow("paste of an entry's text deselects")
            << QStringList{"type:al", "selectall", "paste:alpha"} << -1 << "alpha"
            << "" << entry;
        QTest::newRow("enter inserts nothing and selects nothing")
            << QStringList{"type:zz", "key:Enter"} << -1 << "zz"
            << "" << entry;
        QTest::newRow("leaving the field selects nothing")
            << QStringList{"type:al",       "key:Delete", "type:pha",
                           "key:Backspace", "type:a",     "focusout"}
            << 1 << "alpha"
            << "" << entry;
        QTest::newRow("leaving after a paste of an entry's text")
            << QStringList{"paste:Beta", "focusout"} << -1 << "Beta"
            << "" << entry;
        QTest::newRow("arrow key shows the entry exactly")
            << QStringList{"type:zz", "key:Down"} << 0 << "Beta"
            << "" << entry;
        QTest::newRow("dropped list: backspace selects, text unchanged")
            << QStringList{"type:alp", "popup", "key:Backspace"} << 1 << "alp"
            << "" << entry;
        QTest::newRow("dropped list: edit that begins no entry")
            << QStringList{"type:alp", "popup", "key:Backspace", "type:q"} << -1 << "alpq"
            << "" << entry;
        QTest::newRow("dropped list: arrow keys choose as they go")
            << QStringList{"type:zz", "popup", "key:Down", "key:Down"} << 1 << "alpha"
            << "" << entry;
        QTest::newRow("dropped list: arrow up from a typed prefix")
            << QStringList{"type:alpha2", "popup", "key:Up"} << 1 << "alpha"
            << "" << entry;
        QTest::newRow("dropped list: a click chooses the row")
            << QStringList{"type:zz", "popup", "click:4"} << 4 << "图书馆"
            << "" << entry;
        QTest::newRow("dropped list: typed Chinese selects, text as typed")
            << QStringList{"popup", "type:图书馆分"} << 5 << "图书馆分"
            << "" << entry;
        QTest::newRow("dropped list: typing after closing it completes again")
            << QStringList{"popup", "type:alp", "popuphide", "type:h"} << 1 << "alpha"
            << "a" << entry;

        // The new-name box: the typed letters as typed, then the rest.
        QTest::newRow("new: typed prefix keeps its letters")
            << QStringList{"type:AL"} << 1 << "ALpha"
            << "pha" << typed;
        QTest::newRow("new: typed whole entry in capitals")
            << QStringList{"type:BETA"} << 0 << "BETA"
            << "" << typed;
        QTest::newRow("new: typed whole entry with one capital")
            << QStringList{"type:Alpha"} << 1 << "Alpha"
            << "" << typed;
        QTest::newRow("new: dropped list, text as typed")
            << QStringList{"popup", "type:be"} << 0 << "be"
            << "" << typed;
        QTest::newRow("new: typed Chinese prefix") << QStringList{"type:图书"} << 4 << "图书馆"
                                                   << "馆" << typed;
        QTest::newRow("new: arrow key still shows the entry exactly")
            << QStringList{"type:BE", "key:Down"} << 1 << "alpha"
            << "" << typed;
    }

    void edits() {
        QFETCH(QStringList, steps);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, highlighted);
        QFETCH(ulv::TCompletionLetters, letters);

        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *box = new TComboBox(&host);
        auto *other = new QPushButton(QStringLiteral("x"), &host);
        layout->addWidget(box);
        layout->addWidget(other);
        box->SetCompletionLetters(letters);
        box->AddItems({"Beta", "alpha", "Alpha2", "ALPHABET", "图书馆", "图书馆分馆", "流😀通部"});
        box->SetItemIndex(-1);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        box->setFocus();

        Run(*box, *other, steps);
        box->hidePopup();

        QCOMPARE(box->ItemIndex(), index);
        QCOMPARE(box->Text(), text);
        QCOMPARE(box->lineEdit()->selectedText(), highlighted);
        QCOMPARE(box->Count(), 7);
    }

    // The list operations the window's load rests on.
    void listOperations() {
        TComboBox box;
        // Set before there are entries, to show that filling the list leaves the field alone.
        box.lineEdit()->setText(QStringLiteral("kept"));
        box.AddItems({"a", "b"});
        QCOMPARE(box.ItemIndex(), -1); // Qt would select the first new row
        QCOMPARE(box.Text(), QStringLiteral("kept"));

        box.SetItemIndex(1);
        QCOMPARE(box.Text(), QStringLiteral("b"));
        box.Add(QStringLiteral("c"));
        QCOMPARE(box.ItemIndex(), 1);

        box.Clear();
        QCOMPARE(box.Count(), 0);
        QCOMPARE(box.ItemIndex(), -1);
        // Clearing drops the entries and the choice but not the text in the field.
        QCOMPARE(box.Text(), QStringLiteral("b"));

        // An index outside the list counts as no choice and, unlike Clear(), empties the field.
        box.SetItemIndex(0); // on an empty list
        QCOMPARE(box.ItemIndex(), -1);
        QCOMPARE(box.Text(), QString());
    }

    // A second box over the first one's characters, as the window's new-name
    // list is: entries that follow one another, then, in a later batch, a
    // trimmed one that does not, then more of both kinds.
    void sharedEntriesKeepTheirTextWhereTheyStopFollowing() {
        TComboBox olds, news;
        news.ShareTextWith(olds);
        // The spaces round 丁 belong to olds only, so its trimmed view leaves a gap on both sides.
        // The empty string must survive as an entry of its own, or the later indexes would shift.
        const QStringList first = {"甲", "乙乙"}, second = {"丙", "", " 丁 ", "戊"};
        const auto load = [&](const QStringList &batch) {
            // Views are taken only after the whole batch is in, and only of the entries this batch
            // added.
            const int from = olds.Count();
            olds.AddItems(batch);
            std::vector<QStringView> views;
            for (int i = from; i < olds.Count(); ++i)
                views.push_back(olds.ItemView(i).trimmed());
            news.AddViews(views);
        };
        load(first);
        load(second);
        // Text that olds does not hold, added after shared entries.
        news.Add(QStringLiteral("己"));
        // Squeezed before reading back, so the comparisons also show that shared entries outlast
        // it in both boxes.
        olds.Squeeze();
        news.Squeeze();
        const QStringList oldWant = first + second,
                          newWant = {"甲", "乙乙", "丙", "", "丁", "戊", "己"};
        QStringList oldGot, newGot;
        for (int i = 0; i < olds.Count(); ++i)
            oldGot << olds.Item(i);
        for (int i = 0; i < news.Count(); ++i)
            newGot << news.Item(i);
        QCOMPARE(oldGot, oldWant);
        QCOMPARE(newGot, newWant);
        // Index 4 in both boxes, as the empty entry at 3 counts; olds is found only with the
        // leading space.
        QCOMPARE(news.FindPrefix(u"丁"), 4);
        QCOMPARE(news.FindPrefix(u"己"), 6);
        QCOMPARE(olds.FindPrefix(u" 丁"), 4);
    }

    // The dropped-down list of a long list: the rows an arrow key or End
    // reaches are shown, and where each row is drawn is where the mouse
    // finds it.
    void droppedListOfAMillionRows() {
        TComboBox box;
        QStringList names;
        for (int i = 0; i < 1000000; ++i)
            names << QString::number(i);
        box.AddItems(names);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.showPopup();
        QAbstractItemView *view = box.view();
        QTRY_VERIFY(view->isVisible());
        for (const auto &[key, row] : std::vector<std::pair<Qt::Key, int>>{
                 {Qt::Key_End, 999999},
                 {Qt::Key_Up, 999998},
                 {Qt::Key_Home, 0},
                 {Qt::Key_Down, 1},
                 {Qt::Key_PageDown, 1 + box.maxVisibleItems() - 1}}) {
            QTest::keyClick(view, key);
            QCOMPARE(box.ItemIndex(), row);
            const QModelIndex index = box.model()->index(row, 0);
            const QRect r = view->visualRect(index);
            QVERIFY2(view->viewport()->rect().contains(r), qPrintable(QString::number(row)));
            QCOMPARE(view->indexAt(r.center()), index);
            QCOMPARE(view->indexAt(r.topLeft()), index);
        }
        box.hidePopup();
    }

    void longTextIsKept() {
        TComboBox box;
        // Longer than the 32767 characters a QLineEdit takes by default, so an unchanged limit
        // would cut the text.
        const QString longText(40000, QLatin1Char('x'));
        box.AddItems({longText});
        box.SetItemIndex(0);
        QCOMPARE(box.Text().size(), longText.size());
    }
};

QTEST_MAIN(ComboBoxTest)
#include "tst_combobox.moc"
