// Saving the connection settings where the store refuses: run as a real
// unprivileged user (root ignores file modes); started as root, the program
// runs itself again as the test user.
#include "tests/support/DbParaFixture.h"

#include "platform/MessageBox.h"
#include "tests/support/TestUser.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using ulvtest::NotActive;
using ulvtest::Quoted;
using ulvtest::Report;
using ulvtest::Session;
using ulvtest::SettingsSection;
using ulvtest::StoredLogin;
using ulvtest::VerifyExpanded;

namespace {

const QString NoRightText = QStringLiteral(
    "保存您配置的参数失败！只有具有权限的用户，如Administrator才能修改，请与系统管理员联系！");

// All three values start as "old" and the tests type other ones, so each value found later shows
// whether the save reached it.
const std::string OldSettings =
    SettingsSection({Quoted("ODBCNAME", "old"), Quoted("USERNAME", StoredLogin("old")),
                     Quoted("PASSWORD", StoredLogin("old"))});

// Takes write rights away from the store file and/or its folder for the
// life of the object.
class WithoutWriteRight {
public:
    // The two flags block different ways of writing: a read-only file cannot be opened for
    // writing, but a writable folder still lets it be replaced; a read-only folder stops files
    // being created or renamed in it, but not writing into an existing one.
    WithoutWriteRight(const QString &folder, bool file, bool dir)
        : file_(QDir(folder).filePath(QStringLiteral("hklm.reg")).toStdString()),
          dir_(folder.toStdString()) {
        if (file)
            ::chmod(file_.c_str(), 0444);
        if (dir)
            ::chmod(dir_.c_str(), 0555);
    }
    // Sets fixed owner-only modes rather than the earlier ones, so the folder can be written and
    // emptied again.
    ~WithoutWriteRight() {
        ::chmod(dir_.c_str(), 0700);
        ::chmod(file_.c_str(), 0600);
    }

private:
    std::string file_, dir_;
};

// Files may grow only a little beyond the store's present size: the next
// large write fails as on a full disk.
class FileSizeLimit {
public:
    // Lowers only the soft limit. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an
        // error that the program can report.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    // The limit is lifted before the signal handler comes back; the other order would leave a
    // moment in which a large write kills the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

// Start shown, then expanded and filled in; false when it never became
// active, which fails the test.
bool ExpandAndFill(Session &s, ulv::TDbPara *&f, const QString &alias, const QString &user,
                   const QString &pass) {
    // The form pointer is used only after a successful start; callers pass it in as null.
    if (!s.StartShown(f))
        return false;
    QTest::mouseClick(f->btMod, Qt::LeftButton);
    f->edOdbc->setText(alias);
    f->edUser->setText(user);
    f->edPass->setText(pass);
    return true;
}

} // namespace

// Each test prepares a store, makes writing to it fail, saves through the form, then compares the
// message boxes, the form's visibility and the stored data. Qt Test runs a slot once for each row
// of the slot with the same name plus "_data".
class TestDbParaRights : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void saveWithoutWriteRightInformsAndEnds_data();
    void saveWithoutWriteRightInformsAndEnds();
    void saveWithoutRightToCreateKeysReportsAndStaysOpen_data();
    void saveWithoutRightToCreateKeysReportsAndStaysOpen();
    void valueThatCannotBeStoredKeepsEarlierOnes_data();
    void valueThatCannotBeStoredKeepsEarlierOnes();
};

void TestDbParaRights::initTestCase() {
    // A failure here makes Qt Test skip all the test functions, which could not show a refusal if
    // file modes had no effect.
    QVERIFY2(::geteuid() != 0, "root ignores file modes: this program must run as an "
                               "unprivileged user");
}

void TestDbParaRights::saveWithoutWriteRightInformsAndEnds_data() {
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("dir");
    QTest::newRow("store file read-only") << true << false;
    QTest::newRow("store folder read-only") << false << true;
}

void TestDbParaRights::saveWithoutWriteRightInformsAndEnds() {
    QFETCH(bool, file);
    QFETCH(bool, dir);
    Session s;
    s.SetStore(OldSettings);
    // Must come after SetStore, which has to write the file. Being declared after the session, it
    // is also destroyed first, so the modes are restored before the session goes.
    WithoutWriteRight noWrite(s.Folder(), file, dir);
    const std::string before = s.Snapshot();

    ulv::TDbPara *f = nullptr;
    QVERIFY2(ExpandAndFill(s, f, "new", "new", "new"), NotActive);
    QTest::mouseClick(f->btOk, Qt::LeftButton);

    QCOMPARE(s.Boxes(),
             QStringList{ulvtest::Box(QStringLiteral("提示信息"),
                                      ulv::MB_OK | ulv::MB_ICONINFORMATION, NoRightText)});
    QVERIFY2(!f->isVisible(), "the program ends after the information box");
    QCOMPARE(s.Snapshot(), before);
}

void TestDbParaRights::saveWithoutRightToCreateKeysReportsAndStaysOpen_data() {
    QTest::addColumn<QByteArray>("store"); // empty: no store file at all
    QTest::addColumn<QString>("report");
    // The report names the first key that is missing: with no store that is Brenquist, and with
    // Brenquist present it is Lib below it.
    QTest::newRow("no store yet") << QByteArray()
                                  << QStringLiteral("Failed to create key SOFTWARE\\Brenquist.");
    QTest::newRow("parent key only")
        << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist]\n\n")
        << QStringLiteral("Failed to create key SOFTWARE\\Brenquist\\Lib.");
}

void TestDbParaRights::saveWithoutRightToCreateKeysReportsAndStaysOpen() {
    QFETCH(QByteArray, store);
    QFETCH(QString, report);
    Session s;
    if (!store.isEmpty())
        s.SetStore(store.toStdString());
    // Both are blocked, so a store can be neither changed in place nor replaced. Where no store
    // file exists, only the folder's mode matters.
    WithoutWriteRight noWrite(s.Folder(), true, true);
    const std::string before = s.Snapshot();

    ulv::TDbPara *f = nullptr;
    QVERIFY2(ExpandAndFill(s, f, "new", "new", "new"), NotActive);
    QTest::mouseClick(f->btOk, Qt::LeftButton);

    QCOMPARE(s.Boxes(), QStringList{Report(report)});
    QCOMPARE(s.Snapshot(), before);
    QVERIFY(f->isVisible());
    // A failed check inside this helper returns only from the helper, so the test has to ask for
    // the failure itself before going on.
    VerifyExpanded(f);
    if (QTest::currentTestFailed())
        return;
    // The operator may try again: the fields are as typed.
    QCOMPARE(f->edOdbc->text(), QStringLiteral("new"));
}

void TestDbParaRights::valueThatCannotBeStoredKeepsEarlierOnes_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("stored"); // clear text after the failed save

    // 4000 characters are far more than the 512 spare bytes allowed below, while "new" fits. The
    // expected lists follow the order alias, login name, password: with the long login name only
    // the alias becomes "new", and with the long password the first two do.
    const QString big(4000, QLatin1Char('x'));
    // A report ending in "'" gets no full stop.
    QTest::newRow("login name") << big << "new"
                                << "Failed to set data for 'USERNAME'"
                                << QStringList{"new", "old", "old"};
    QTest::newRow("password") << "new" << big << "Failed to set data for 'PASSWORD'"
                              << QStringList{"new", "new", "old"};
}

void TestDbParaRights::valueThatCannotBeStoredKeepsEarlierOnes() {
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, report);
    QFETCH(QStringList, stored);
    Session s;
    s.SetStore(OldSettings);
    ulv::TDbPara *f = nullptr;
    QVERIFY2(ExpandAndFill(s, f, "new", user, pass), NotActive);
    {
        // The limit is the present size plus room for the short values. The block ends it right
        // after the click, so the checks below run without it.
        FileSizeLimit limit(s.Snapshot().size() + 512);
        QVERIFY(limit.Ok());
        QTest::mouseClick(f->btOk, Qt::LeftButton);
    }

    QCOMPARE(s.Boxes(), QStringList{Report(report)});
    QVERIFY(f->isVisible());
    const auto text = [&s](const char *name) {
        const auto v = s.Stored(name);
        return v ? QString::fromStdString(ulv::regstore::StringOf(*v)) : QStringLiteral("<none>");
    };
    QCOMPARE(text("ODBCNAME"), stored[0]);
    // The login name and password are kept in an encoded form, so the clear text expected is
    // encoded the same way before comparing; the alias is compared as it stands.
    QCOMPARE(text("USERNAME"), QString::fromStdString(StoredLogin(stored[1])));
    QCOMPARE(text("PASSWORD"), QString::fromStdString(StoredLogin(stored[2])));
}

int main(int argc, char **argv) {
    // A result of zero or more is the exit code of the finished rerun; a negative one means this
    // process runs the tests itself. Asking before QApplication is built keeps the process that
    // only starts the rerun from creating one.
    const int asTestUser = ulvtest::RerunWholeProgramAsTestUser(argc, argv);
    if (asTestUser >= 0)
        return asTestUser;
    QApplication app(argc, argv);
    TestDbParaRights test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rights.moc"
