// The connection parameters window on its own: what it shows, the focus and
// the Enter key, and saving to a store the test may write.
#include "tests/support/DbParaFixture.h"

#include "common/unGlobal.h"
#include "portable/Text.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <vector>

using ulvtest::NotActive;
using ulvtest::Quoted;
using ulvtest::Report;
using ulvtest::Session;
using ulvtest::SettingsSection;
using ulvtest::StoredLogin;
using ulvtest::VerifyExpanded;

namespace {

// The creation test compares this whole with windowTitle(), so a change to a single bracket of the
// caption fails its rows.
const QString Caption = QStringLiteral("设置数据库【Lib】连接参数");

// The order is alias, login name, password, the same as in the rows' lists and in names[] of the
// save test. text() gives the real characters of the two masked edits, not their asterisks.
QStringList Fields(const ulv::TDbPara *f) {
    return {f->edOdbc->text(), f->edUser->text(), f->edPass->text()};
}

// A null widget becomes a name no control has, so a lost focus shows as a readable mismatch
// instead of a crash.
QString NameOf(const QWidget *w) {
    return w ? w->objectName() : QStringLiteral("<none>");
}

QString Focused() {
    return NameOf(QApplication::focusWidget());
}

} // namespace

// Each test that needs a window makes its own Session, so no store content, window or recorded box
// carries over from one row to the next. The _data slots fill the rows that the slot of the same
// name fetches.
class TestDbPara : public QObject {
    Q_OBJECT

private slots:
    void creationFillsFieldsFromStore_data();
    void creationFillsFieldsFromStore();
    void collapsedWindowOffersOnlyItsTwoButtons();
    void focusStartsOnExitAndEnterEndsProgram();
    void modRevealsSettingsOnceAndKeepsFocus_data();
    void modRevealsSettingsOnceAndKeepsFocus();
    void enterMovesFocusToNextControl_data();
    void enterMovesFocusToNextControl();
    void threeEntersFromAliasReachSaveAndFourthSaves();
    void saveStoresTrimmedAndNextStartReadsItBack_data();
    void saveStoresTrimmedAndNextStartReadsItBack();
    void loginOutsideCodePage936IsReportedAndNothingWritten_data();
    void loginOutsideCodePage936IsReportedAndNothingWritten();
    void fieldsFollowTheSettingsTable();
};

// In the rows, `fields` is what the three edits must show and `boxes` lists the reports expected
// while the window is made, in order. An empty list means that the start must stay silent.
void TestDbPara::creationFillsFieldsFromStore_data() {
    QTest::addColumn<bool>("haveStore");
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("boxes");

    const auto row = [](const char *name, const std::string &store, const QStringList &fields,
                        const QStringList &boxes = {}) {
        QTest::newRow(name) << true << QByteArray::fromStdString(store) << fields << boxes;
    };
    // Here SetStore is not called at all, which differs from the next row, where the parent key
    // exists and only the settings key below it is missing. Both must give three empty fields and
    // no report.
    QTest::newRow("no store") << false << QByteArray() << QStringList{"", "", ""} << QStringList{};
    row("parent key only", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist]\n\n", {"", "", ""});
    // The alias is stored as plain text, while login name and password are stored in the form
    // StoredLogin gives. The window must show all three readable.
    row("settings",
        SettingsSection({Quoted("ODBCNAME", "LibDsn"), Quoted("USERNAME", StoredLogin("sa")),
                         Quoted("PASSWORD", StoredLogin("s3cret"))}),
        {"LibDsn", "sa", "s3cret"});
    // The blanks stand outside the stored form, so they have to go before the login is decoded.
    // Blanks inside a value stay: "Lib DSN" and "口令 1" keep theirs.
    row("Chinese login, blanks around stored values",
        SettingsSection({Quoted("ODBCNAME", " \tLib DSN  "),
                         Quoted("USERNAME", "  " + StoredLogin(QStringLiteral("管理员")) + "\t"),
                         Quoted("PASSWORD", StoredLogin(QStringLiteral("口令 1")) + " ")}),
        {"Lib DSN", QStringLiteral("管理员"), QStringLiteral("口令 1")});
    row("values missing", SettingsSection({}), {"", "", ""});
    // "567" has three characters. Such a login reads as empty without a report, and reading goes
    // on: the password after it still arrives as "pw".
    row("login length not a multiple of four",
        SettingsSection({Quoted("ODBCNAME", "dsn"), Quoted("USERNAME", "567"),
                         Quoted("PASSWORD", StoredLogin("pw"))}),
        {"dsn", "", "pw"});
    // "565a" has four characters and so passes the length rule. It fails at the letter, which the
    // report names, and the two values read before it keep their place in the window.
    row("password holding a letter",
        SettingsSection({Quoted("ODBCNAME", "dsn"), Quoted("USERNAME", StoredLogin("sa")),
                         Quoted("PASSWORD", "565a")}),
        {"dsn", "sa", ""}, {Report(QStringLiteral("'a' is not a valid integer value."))});
    // A value of the wrong type ends the reading. The password is stored correctly, yet its field
    // stays empty, unlike in the row with the short login.
    row("login name of another type",
        SettingsSection({Quoted("ODBCNAME", "dsn"), "\"USERNAME\"=dword:00000007",
                         Quoted("PASSWORD", StoredLogin("pw"))}),
        {"dsn", "", ""}, {Report(QStringLiteral("Invalid data type for 'USERNAME'"))});
}

void TestDbPara::creationFillsFieldsFromStore() {
    QFETCH(bool, haveStore);
    QFETCH(QByteArray, store);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, boxes);

    Session s;
    if (haveStore)
        s.SetStore(store.toStdString());
    // Taken after the store is set and before the start, so whatever the start itself writes shows
    // up as a difference at the end.
    const std::string before = s.Snapshot();
    ulv::TDbPara *f = s.Start();

    QCOMPARE(f->windowTitle(), Caption);
    QCOMPARE(Fields(f), fields);
    QCOMPARE(s.Boxes(), boxes);
    // A report comes while the window is being created, before it shows; the
    // window is still the main window.
    for (bool shown : s.WindowShownAtBox())
        QVERIFY(!shown);
    QCOMPARE(s.App()->MainForm(), f);
    // Reading never creates anything.
    QCOMPARE(s.Snapshot(), before);
    // The login shows masked exactly like the password.
    for (const QLineEdit *e : {f->edUser, f->edPass}) {
        QCOMPARE(e->echoMode(), QLineEdit::Password);
        // One asterisk stands for one character, so "管理员" must show as three. For an empty field
        // both sides are empty strings.
        QCOMPARE(e->displayText(), QString(e->text().size(), QLatin1Char('*')));
    }
}

void TestDbPara::collapsedWindowOffersOnlyItsTwoButtons() {
    Session s;
    ulv::TDbPara *f = nullptr;
    // StartShown hands the window back through f. QVERIFY2 leaves the test on failure, so f is not
    // used unless the window became active, without which the focus checks below would mean
    // nothing.
    QVERIFY2(s.StartShown(f), NotActive);
    QCOMPARE(f->size(), QSize(483, 105));
    QVERIFY(!f->grbBox->isVisible());
    // The five red lines, top to bottom, all inside the client area.
    const QList<QLabel *> lines{f->Label4, f->Label5, f->Label8, f->Label6, f->Label7};
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY(lines[i]->isVisible());
        QVERIFY(f->rect().contains(lines[i]->geometry()));
        QCOMPARE(lines[i]->palette().color(QPalette::WindowText), QColor(Qt::red));
        // Strictly increasing, so two lines at the same height fail as well. The list is in screen
        // order, which is why Label8 stands before Label6.
        if (i > 0)
            QVERIFY(lines[i]->y() > lines[i - 1]->y());
    }
    // No button answers Enter on the others' behalf.
    for (const QPushButton *b : {f->btExit, f->btMod, f->btOk}) {
        // In a QDialog a default button is pressed by Enter while the focus is in an edit. That
        // would take the key that this window uses to move the focus on.
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    // Tab walks the two buttons only.
    QStringList walk;
    // The focus is noted before each Tab. Four steps over two buttons cover the way back from
    // btMod to btExit, which proves that the hidden edits are not stops.
    for (int i = 0; i < 4; ++i) {
        walk << Focused();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(walk, (QStringList{"btExit", "btMod", "btExit", "btMod"}));
}

void TestDbPara::focusStartsOnExitAndEnterEndsProgram() {
    Session s;
    const std::string before = s.Snapshot();
    ulv::TDbPara *f = s.Start();
    QString firstFocus;
    bool timedOut = false, active = false;
    // Runs once the program's own loop has started.
    QMetaObject::invokeMethod(
        f,
        [&] {
            // A failing QVERIFY in this lambda would leave only the lambda, with the program's
            // loop still running. The result is therefore kept in a variable, quit() ends the
            // loop, and the checks follow after Run().
            active = QTest::qWaitForWindowActive(f);
            if (!active) {
                QCoreApplication::quit();
                return;
            }
            // Read before the key is sent, because Enter on btExit closes the window and the focus
            // is gone afterwards.
            firstFocus = Focused();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        },
        Qt::QueuedConnection);
    // Without this timer a window that ignores Enter would keep Run() from returning. Ten seconds
    // are more than the five that qWaitForWindowActive waits by default, so an inactive window is
    // reported as that and not as a program that did not end.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    watchdog.start(10000);
    s.App()->Run(); // returns once the main window has closed

    // Checked first: when the window was never active, firstFocus is still empty and the later
    // comparisons would hide the real cause.
    QVERIFY2(active, NotActive);
    QVERIFY2(!timedOut, "the program did not end");
    QCOMPARE(firstFocus, QStringLiteral("btExit"));
    QVERIFY(!f->isVisible());
    QCOMPARE(s.Boxes(), QStringList());
    QCOMPARE(s.Snapshot(), before);
}

void TestDbPara::modRevealsSettingsOnceAndKeepsFocus_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("mouse") << false;
    QTest::newRow("Enter") << true;
}

void TestDbPara::modRevealsSettingsOnceAndKeepsFocus() {
    QFETCH(bool, byKey);
    Session s;
    ulv::TDbPara *f = nullptr;
    QVERIFY2(s.StartShown(f), NotActive);
    // The position before the window grows. Revealing the settings must extend the window from
    // where it stands and not centre it anew.
    const QPoint topLeft = f->pos();
    // The key row puts the focus on btMod itself. The mouse row does not, so there the click has
    // to bring the focus over from btExit, where it starts.
    const auto press = [&] {
        if (byKey) {
            f->btMod->setFocus();
            QTest::keyClick(f->btMod, Qt::Key_Return);
        } else {
            QTest::mouseClick(f->btMod, Qt::LeftButton);
        }
    };

    press();
    VerifyExpanded(f);
    // A failed check inside VerifyExpanded returns only from that helper. Without this test the
    // function would go on with a window that is not expanded.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Focused(), QStringLiteral("btMod"));
    QCOMPARE(f->pos(), topLeft);
    // Client area and frame are both kept, so that a second press that added the height once more,
    // or moved the window, is noticed in either.
    const QRect client = f->geometry();
    const QRect frame = f->frameGeometry();

    press();
    QCOMPARE(f->geometry(), client);
    QCOMPARE(f->frameGeometry(), frame);
    QVERIFY(f->grbBox->isVisible());
    QCOMPARE(Focused(), QStringLiteral("btMod"));
    QVERIFY(f->isVisible());
}

// `disabled` names a control to switch off before the key is sent, empty for none. Key and
// modifiers travel as int and are cast back where the key is sent.
void TestDbPara::enterMovesFocusToNextControl_data() {
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QString>("disabled");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("to");

    const int shift = Qt::ShiftModifier;
    const int none = Qt::NoModifier;
    // Shift+Enter on a button is no press: it reaches the window's handler.
    QTest::newRow("collapsed, Shift+Enter on btExit")
        << false << ""
        << "btExit" << int(Qt::Key_Return) << shift << "btMod";
    // The edits and btOk lie in the group box, which is hidden here, so the next stop after btMod
    // is btExit again. The following row sends the same key with the box shown and ends in edOdbc.
    QTest::newRow("collapsed, Shift+Enter on btMod skips the hidden edits")
        << false << ""
        << "btMod" << int(Qt::Key_Return) << shift << "btExit";
    QTest::newRow("Shift+Enter on btMod enters the group box")
        << true << ""
        << "btMod" << int(Qt::Key_Return) << shift << "edOdbc";
    QTest::newRow("Shift+Enter on btOk wraps to btExit")
        << true << ""
        << "btOk" << int(Qt::Key_Return) << shift << "btExit";
    // The keypad sends another key code and carries a modifier of its own. A handler that accepted
    // only Key_Return, or only a key without modifiers, would fail this row.
    QTest::newRow("keypad Enter in edPass")
        << true << ""
        << "edPass" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "btOk";
    QTest::newRow("Shift+Enter in edOdbc") << true << ""
                                           << "edOdbc" << int(Qt::Key_Return) << shift << "edUser";
    // With edPass switched off the step goes from edUser straight to btOk. Focus on a disabled
    // control would leave the keyboard user stuck.
    QTest::newRow("Enter in edUser skips a disabled edPass")
        << true << "edPass"
        << "edUser" << int(Qt::Key_Return) << none << "btOk";
    QTest::newRow("Ctrl+Enter in edOdbc stays")
        << true << ""
        << "edOdbc" << int(Qt::Key_Return) << int(Qt::ControlModifier) << "edOdbc";
    QTest::newRow("Alt+Enter in edOdbc stays")
        << true << ""
        << "edOdbc" << int(Qt::Key_Return) << int(Qt::AltModifier) << "edOdbc";
}

void TestDbPara::enterMovesFocusToNextControl() {
    QFETCH(bool, expanded);
    QFETCH(QString, disabled);
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, to);

    Session s;
    ulv::TDbPara *f = nullptr;
    QVERIFY2(s.StartShown(f), NotActive);
    // This click comes before the spies are made. Otherwise it would count as a press of btMod and
    // the sum of zero below could not hold.
    if (expanded)
        f->btMod->click();
    if (!disabled.isEmpty())
        f->findChild<QWidget *>(disabled)->setEnabled(false);
    const std::string before = s.Snapshot();
    QSignalSpy exit(f->btExit, &QPushButton::clicked);
    QSignalSpy mod(f->btMod, &QPushButton::clicked);
    QSignalSpy ok(f->btOk, &QPushButton::clicked);
    const QRect geometry = f->geometry();

    QWidget *start = f->findChild<QWidget *>(from);
    start->setFocus();
    // setFocus() has no effect on a disabled control. This check makes sure that the key starts
    // from the row's control, so that `to` is reached by the key and not by chance.
    QCOMPARE(Focused(), from);
    QTest::keyClick(start, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(Focused(), to);
    // Counts are not negative, so a sum of zero proves that none of the three buttons was pressed,
    // neither by the key nor as a side effect of the focus change.
    QCOMPARE(exit.count() + mod.count() + ok.count(), 0);
    QVERIFY(f->isVisible());
    QCOMPARE(f->geometry(), geometry);
    QCOMPARE(s.Snapshot(), before);
}

void TestDbPara::threeEntersFromAliasReachSaveAndFourthSaves() {
    Session s;
    ulv::TDbPara *f = nullptr;
    QVERIFY2(s.StartShown(f), NotActive);
    QTest::mouseClick(f->btMod, Qt::LeftButton);
    f->edOdbc->setText(QStringLiteral("LibODBC"));
    f->edUser->setText(QStringLiteral("sa"));
    f->edPass->setText(QStringLiteral("pw"));
    // The key still reaches the edit it was typed in.
    QSignalSpy odbc(f->edOdbc, &QLineEdit::returnPressed);
    QSignalSpy user(f->edUser, &QLineEdit::returnPressed);
    QSignalSpy pass(f->edPass, &QLineEdit::returnPressed);

    f->edOdbc->setFocus();
    QStringList walk;
    for (int i = 0; i < 3; ++i) {
        // Asked for anew in each round: the key goes to the control that the previous Enter moved
        // the focus to, as it would for a user who only presses Enter.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused, qPrintable(walk.join(QLatin1Char(' '))));
        QTest::keyClick(focused, Qt::Key_Return);
        walk << Focused();
    }
    QCOMPARE(walk, (QStringList{"edUser", "edPass", "btOk"}));
    // The walk shows that one Enter was sent from each of the three edits, so three signals in all
    // mean that moving the focus did not swallow the edits' own returnPressed.
    QCOMPARE(odbc.count() + user.count() + pass.count(), 3);
    QVERIFY(f->isVisible());
    // The third Enter only lands on btOk. The alias must still be absent from the store here, or
    // the key would have both moved the focus and pressed the button.
    QVERIFY(!s.Stored("ODBCNAME"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!f->isVisible());
    QCOMPARE(s.Boxes(), QStringList());
    QCOMPARE(ulv::regstore::StringOf(s.Stored("ODBCNAME").value()), std::string("LibODBC"));
}

void TestDbPara::saveStoresTrimmedAndNextStartReadsItBack_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("saved");

    QTest::newRow("plain") << QStringList{"LibODBC", "sa", "secret"}
                           << QStringList{"LibODBC", "sa", "secret"};
    // Only the blanks at the ends go: " pass word  " is saved as "pass word", with its inner
    // blank.
    QTest::newRow("blanks around") << QStringList{"  Lib DSN\t", "\tsa ", " pass word  "}
                                   << QStringList{"Lib DSN", "sa", "pass word"};
    // Empty fields are written as empty values and not left out, since the check after saving
    // demands all three values in the store.
    QTest::newRow("three empty fields") << QStringList{"", "", ""} << QStringList{"", "", ""};
    QTest::newRow("blanks only") << QStringList{"  ", "\t", " \t "} << QStringList{"", "", ""};
    // The ideographic space is no blank to trimming.
    QTest::newRow("Chinese login")
        << QStringList{QStringLiteral("图书馆"), QStringLiteral(" 　管理员 "),
                       QStringLiteral("密码１２３")}
        << QStringList{QStringLiteral("图书馆"), QStringLiteral("　管理员"),
                       QStringLiteral("密码１２３")};
    // A QLineEdit takes at most 32767 characters by default and cuts the rest. 40000 letters
    // therefore come back whole only if the window lifts that limit.
    const QString longText(40000, QLatin1Char('p'));
    QTest::newRow("no length limit")
        << QStringList{"dsn", "sa", longText} << QStringList{"dsn", "sa", longText};
}

void TestDbPara::saveStoresTrimmedAndNextStartReadsItBack() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, saved);

    Session s;
    // An earlier setting that the save replaces.
    s.SetStore(SettingsSection({Quoted("ODBCNAME", "old"), Quoted("USERNAME", StoredLogin("old")),
                                Quoted("PASSWORD", StoredLogin("old"))}));
    ulv::TDbPara *f = nullptr;
    QVERIFY2(s.StartShown(f), NotActive);
    QTest::mouseClick(f->btMod, Qt::LeftButton);
    // Shows that the earlier values were really loaded, so what is read after the save has
    // replaced something.
    QCOMPARE(Fields(f), (QStringList{"old", "old", "old"}));
    f->edOdbc->setText(typed[0]);
    f->edUser->setText(typed[1]);
    f->edPass->setText(typed[2]);
    QTest::mouseClick(f->btOk, Qt::LeftButton);

    QCOMPARE(s.Boxes(), QStringList());
    QVERIFY2(!f->isVisible(), "saving ends the program");
    // Exactly what the next start will read, all three as REG_SZ.
    const std::string expected[] = {saved[0].toStdString(), StoredLogin(saved[1]),
                                    StoredLogin(saved[2])};
    const char *names[] = {"ODBCNAME", "USERNAME", "PASSWORD"};
    for (int i = 0; i < 3; ++i) {
        // A missing value fails under its own name. Comparing the stored text, and not just the
        // decoded one, holds the save to the stored form of the logins.
        const auto v = s.Stored(names[i]);
        QVERIFY2(v, names[i]);
        QCOMPARE(v->type, uint32_t(ulv::RegSz));
        QCOMPARE(ulv::regstore::StringOf(*v), expected[i]);
    }

    // The first run ends before the second begins, so the new window can get its values only from
    // the store. From here on `again` is the window to look at.
    s.Stop();
    ulv::TDbPara *again = s.Start();
    QCOMPARE(Fields(again), saved);
    QCOMPARE(s.Boxes(), QStringList());
    // The callback adds one entry for each setting it is given, so comparing the lists checks the
    // values, their order and that no setting comes twice.
    QStringList read;
    ulv::ConnSettings stored;
    QVERIFY(
        ulv::ReadConnSettings(stored, [&](const ulv::ConnSettings &s, const ulv::ConnSetting &v) {
            // The parameter s hides the Session of the same name. v.member is a pointer to a
            // member, which picks from the settings the string that this table entry stands for.
            read << QString::fromStdString(s.*v.member);
        }));
    QCOMPARE(read, saved);
}

// The emoji has no code in GBK, while the "sa" or "pw" before it has. The report must name the
// field at fault by its label in the window, so each login gets a row of its own.
void TestDbPara::loginOutsideCodePage936IsReportedAndNothingWritten_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("report");
    QTest::newRow("login name")
        << QStringLiteral("sa😀") << "pw"
        << QStringLiteral("【登录标识号】中有代码页936（GBK）不能表示的字符，参数未保存.");
    QTest::newRow("password") << "sa" << QStringLiteral("pw😀")
                              << QStringLiteral(
                                     "【密码】中有代码页936（GBK）不能表示的字符，参数未保存.");
}

void TestDbPara::loginOutsideCodePage936IsReportedAndNothingWritten() {
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, report);

    Session s;
    ulv::TDbPara *f = nullptr;
    QVERIFY2(s.StartShown(f), NotActive);
    QTest::mouseClick(f->btMod, Qt::LeftButton);
    f->edOdbc->setText(QStringLiteral("dsn"));
    f->edUser->setText(user);
    f->edPass->setText(pass);
    QTest::mouseClick(f->btOk, Qt::LeftButton);

    QCOMPARE(s.Boxes(), QStringList{Report(report)});
    // This session was given no store, so an empty snapshot means that nothing was written. That
    // includes the alias "dsn", which is fine by itself: the logins must be checked before the
    // first value is saved.
    QCOMPARE(s.Snapshot(), std::string());
    QVERIFY(f->isVisible());
    VerifyExpanded(f);
    if (QTest::currentTestFailed())
        return;
    // The typed text stays as it was, so the user can correct the one character and press btOk
    // again.
    QCOMPARE(Fields(f), (QStringList{"dsn", user, pass}));
}

// Every setting has exactly one field of its own, checked when the window is
// made; a table that drifts from the settings is refused, naming the setting.
void TestDbPara::fieldsFollowTheSettingsTable() {
    using ulv::ConnSetting;
    using ulv::ConnSettings;
    using ulv::SettingField;
    using Design = ulv::TDbPara; // its fields are the design's members
    const std::vector<ConnSetting> all(ulv::ConnSettingsTable.begin(),
                                       ulv::ConnSettingsTable.end());
    // Without the last entry, the password's, so that a complete list of fields has one too many.
    // The last case uses it.
    const std::vector<ConnSetting> firstTwo(all.begin(), all.begin() + 2);
    const SettingField alias{&ConnSettings::alias, &Design::edOdbc};
    const SettingField user{&ConnSettings::userName, &Design::edUser};
    const SettingField pass{&ConnSettings::password, &Design::edPass};
    const struct {
        const char *name;
        std::vector<ConnSetting> settings;
        std::vector<SettingField> fields;
        const char *refusal; // what the error names; nullptr: accepted
    } cases[] = {
        {"the window's own table",
         all,
         {ulv::SettingFields.begin(), ulv::SettingFields.end()},
         nullptr},
        {"any order", all, {pass, alias, user}, nullptr},
        {"a setting without a field", all, {alias, user}, "PASSWORD has no field"},
        {"a setting with two fields",
         all,
         {alias, user, pass, {&ConnSettings::alias, &Design::edPass}},
         "ODBCNAME has more than one field"},
        {"two settings in one field",
         all,
         {alias, {&ConnSettings::userName, &Design::edOdbc}, pass},
         "USERNAME shares its field"},
        {"a field for no setting",
         firstTwo,
         {alias, user, pass},
         "a field is given for a setting the table does not hold"},
    };
    for (const auto &c : cases) {
        // Stays empty when nothing is thrown, which is how the checks below tell an accepted table
        // from a refused one.
        QString error;
        try {
            ulv::CheckSettingFields(c.settings, c.fields);
        } catch (const std::logic_error &e) {
            error = QString::fromUtf8(e.what());
        }
        // A refusal that does not come is caught too: `error` is then empty and cannot contain the
        // expected words.
        if (!c.refusal)
            QVERIFY2(error.isEmpty(), qPrintable(QString::fromUtf8(c.name) + ": " + error));
        else
            QVERIFY2(error.contains(QString::fromUtf8(c.refusal)),
                     qPrintable(QString::fromUtf8(c.name) + ": refused with \"" + error + "\""));
    }
}

QTEST_MAIN(TestDbPara)
#include "tst_window.moc"
