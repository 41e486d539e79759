// The application object: the standard error report, the guard around
// handlers, window creation and the end of the loop, and the real message box.

#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/MessageBox.h"
#include "portable/Exceptions.h"
#include "tests/support/Boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace ulv;

namespace {

const QString Title = QStringLiteral("修改“闵昶雯”问题");

// The constructor throws before the form is complete, so CreateForm meets the exception in the
// middle of construction and has no finished window to hand back.
class Raising : public TForm {
public:
    Raising() { throw EConvertError("'q' is not a valid integer value"); }
};

class Plain : public TForm {};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. Calls and answers are static,
    // so without clearing them the counts below would include boxes from earlier tests.
    void init() {
        MessageBoxes::ClearCalls();
        MessageBoxes::ClearAnswers();
    }

    // The rows agree with a rule on the code of the last character: above '.' (0x2E) a stop is
    // added, up to it the text stays. So ')' (0x29) and the blank (0x20) get none, while '/'
    // (0x2F) does. Empty text has no last character and stays empty.
    void reportTextFollowsTheFullStopRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter at the end") << "Failed"
                                           << "Failed.";
        QTest::newRow("Chinese at the end") << "数据库连接出错"
                                            << "数据库连接出错.";
        QTest::newRow("full stop at the end") << "Done."
                                              << "Done.";
        QTest::newRow("exclamation mark") << "Stop!"
                                          << "Stop!";
        QTest::newRow("closing parenthesis") << "error (42)"
                                             << "error (42)";
        QTest::newRow("quote") << "Invalid data type for 'X'"
                               << "Invalid data type for 'X'";
        QTest::newRow("blank at the end") << "x "
                                          << "x ";
        QTest::newRow("slash is above the rule") << "a/"
                                                 << "a/.";
        QTest::newRow("full-width stop is a character like others") << "完成。"
                                                                    << "完成。.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void reportTextFollowsTheFullStopRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The message enters the exception as UTF-8, so the Chinese rows also check that
        // ReportText decodes it as such.
        QCOMPARE(TApplication::ReportText(Exception(message.toStdString())), shown);
    }

    // The third line repeats the first and is dropped; the remaining two keep their order and are
    // joined by a line break. The stop is added once, at the end of the joined text.
    void engineErrorShowsEachDistinctLineOnce() {
        const EDBEngineError e({"[Driver]no such table: lib_people (1)", "QODBC: 无法执行语句",
                                "[Driver]no such table: lib_people (1)"});
        QCOMPARE(TApplication::ReportText(e),
                 QStringLiteral("[Driver]no such table: lib_people (1)\nQODBC: 无法执行语句."));
    }

    void guardEndsInTheStandardReport() {
        TApplication app;
        app.SetTitle(Title);
        MessageBoxes::SetNextAnswer(IDOK);
        bool after = false;
        // Guard receives only the handler, yet the box must carry the title set on app, so the
        // application object has to exist before the guard reports.
        Guard([&] {
            throw ERegistryException("Failed to create key SOFTWARE\\Brenquist");
            after = true;
        });
        QVERIFY(!after);
        QCOMPARE(MessageBoxes::Calls().size(), size_t(1));
        const MessageBoxCall &c = MessageBoxes::Calls()[0];
        QCOMPARE(c.text, QStringLiteral("Failed to create key SOFTWARE\\Brenquist."));
        QCOMPARE(c.caption, Title);
        QCOMPARE(c.flags, unsigned(MB_OK | MB_ICONSTOP));
    }

    void guardPassesAbortSilentlyAndCatchesAnything() {
        TApplication app;
        Guard([] { throw EAbort("silent"); });
        QCOMPARE(MessageBoxes::Calls().size(), size_t(0));
        MessageBoxes::SetNextAnswer(IDOK);
        // An int belongs to no exception class, so only a catch-all handler stops it. It has no
        // message of its own, hence only the number of boxes is checked.
        Guard([] { throw 42; });
        QCOMPARE(MessageBoxes::Calls().size(), size_t(1));
    }

    void connectedHandlerRunsThroughTheGuard() {
        TApplication app;
        QPushButton button;
        // Click is passed as a member pointer, not looked up by name, so this local class does
        // without Q_OBJECT, which moc does not support in local classes.
        struct Receiver : QObject {
            int runs = 0;
            void Click() {
                ++runs;
                throw std::runtime_error("boom");
            }
        } receiver;
        ConnectGuarded(&button, &QPushButton::clicked, &receiver, &Receiver::Click);
        MessageBoxes::SetNextAnswer(IDOK);
        button.click(); // an exception crossing the loop would end the test here
        QCOMPARE(receiver.runs, 1);
        QCOMPARE(MessageBoxes::Calls().size(), size_t(1));
        QCOMPARE(MessageBoxes::Calls()[0].text, QStringLiteral("boom."));
    }

    void failedCreationLeavesNothingAndPassesTheError() {
        TApplication app;
        // Starts as a non-null pointer that is never dereferenced, so the null check below proves
        // that CreateForm itself resets it when construction fails.
        Raising *bad = reinterpret_cast<Raising *>(this);
        QVERIFY_THROWS_EXCEPTION(EConvertError, app.CreateForm(bad));
        QVERIFY(bad == nullptr);
        // A failed form must not take the main form's place; the next one that succeeds gets it,
        // and a later one does not replace it.
        QVERIFY(app.MainForm() == nullptr);
        Plain *first = nullptr;
        Plain *second = nullptr;
        app.CreateForm(first);
        app.CreateForm(second);
        QCOMPARE(app.MainForm(), static_cast<QWidget *>(first));
    }

    void closingTheMainWindowEndsTheLoop() {
        TApplication app;
        Plain *main = nullptr;
        app.CreateForm(main);
        bool closed = false;
        // Queued, so it runs only once Run has entered the loop. The test never shows the window,
        // so its being visible there is the work of Run.
        QMetaObject::invokeMethod(
            main,
            [&] {
                // On failure QVERIFY leaves only this lambda: the close is then never queued and
                // the watchdog has to end the loop.
                QVERIFY(main->isVisible());
                // Minimising is no closing: the loop is still there for the
                // call queued after what minimising posted.
                main->showMinimized();
                QMetaObject::invokeMethod(
                    main,
                    [&] {
                        closed = true;
                        main->Close();
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        // Without this, a loop that outlives its main window would hang the test; after 5 seconds
        // it is forced to end.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        watchdog.start(5000);
        app.Run();
        QVERIFY(closed);
        // A single-shot timer is inactive once it has fired, so an active one shows that closing
        // the window ended Run, not the watchdog.
        QVERIFY(watchdog.isActive());
    }

    void realBoxShowsTextAsItIs() {
        TApplication app;
        QString shownText;
        // Begins with a value other than the expected one, so the check below also fails if the
        // box never appeared. AutoText would let Qt take the <b> in the name for markup and hide
        // it from the user.
        Qt::TextFormat format = Qt::AutoText;
        // Must be installed before Show, which does not return until the box is closed.
        ulvtest::DriveRealBoxes({[&](QMessageBox &box) {
            shownText = box.text();
            format = box.textFormat();
            QTest::keyClick(&box, Qt::Key_Escape); // an OK box closes on Escape
        }});
        const int r = MessageBoxes::Show(QStringLiteral("确认将【<b>人事处</b>】改成【y】吗？"),
                                         QStringLiteral("提示信息"), MB_OK);
        ulvtest::StopDrivingBoxes();
        QCOMPARE(r, int(IDOK));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shownText, QStringLiteral("确认将【<b>人事处</b>】改成【y】吗？"));
    }
};

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
