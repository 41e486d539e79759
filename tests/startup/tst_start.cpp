// The start of the program on real ODBC data sources: which window becomes
// the main window, what the connection status says, and that nothing is
// reported when the connection fails.

#include "Startup.h"
#include "common/unGlobal.h"
#include "data/dmLibData.h"
#include "forms/frmDbPara.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "portable/Text.h"
#include "tests/support/Boxes.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/ServerDb.h"
#include "tests/support/SqliteDb.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <pwd.h>
#include <unistd.h>

using namespace ulv;

namespace {

const QString Connecting = QString::fromUtf8(ConnectingStatus);

QString Enc(const QString &text) {
    return QString::fromStdString(ulvtest::StoredLogin(text));
}

const auto Store = ulvtest::StoreText;

struct Outcome {
    QString mainWindow; // object name of the main window
    QString status;
    int boxes = 0;
    QString boxText;
    bool moduleAlive = false;
};

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private:
    ulvtest::PrivateStore store_;
    std::unique_ptr<ulvtest::PostgresServer> pg_;

    ulvtest::PostgresServer *postgres() {
        if (!pg_)
            pg_ = std::make_unique<ulvtest::PostgresServer>(QStringLiteral("PgLib"));
        return pg_.get();
    }

    void writeStore(const QByteArray &content) { store_.Write(content.toStdString()); }

    // True when the current case has been run again in a process of its own
    // (and failed here if it failed there); the caller then returns. In that
    // process it is false, and the case runs.
    bool ranInOwnProcess() {
        if (!qEnvironmentVariableIsEmpty("ULVANE_STARTUP_CASE"))
            return false;
        qputenv("ULVANE_STARTUP_CASE", "1");
        const ulvtest::ProcResult r =
            ulvtest::Run(QCoreApplication::applicationFilePath(),
                         {QString::fromUtf8(QTest::currentTestFunction()) + QLatin1Char(':') +
                          QString::fromUtf8(QTest::currentDataTag())});
        qunsetenv("ULVANE_STARTUP_CASE");
        if (r.exitCode != 0)
            QTest::qFail((r.out + r.err).constData(), __FILE__, __LINE__);
        return true;
    }

    // Runs the startup sequence and takes everything down again.
    Outcome start() {
        Outcome o;
        MessageBoxes::ClearCalls();
        {
            TApplication app;
            Startup(app);
            o.status = QString::fromStdString(ConnStatus);
            o.mainWindow = app.MainForm() ? app.MainForm()->objectName() : QString();
            o.moduleAlive = LibDM != nullptr;
        }
        ulvtest::ForgetStartedForms();
        o.boxes = int(MessageBoxes::Calls().size());
        for (const MessageBoxCall &c : MessageBoxes::Calls())
            o.boxText += c.text + QLatin1Char('\n');
        return o;
    }

private slots:
    void initTestCase() {
        ulvtest::OdbcSandbox::Shared();
        // A box nobody expected must not hang the run: close it at once; it
        // is still recorded, and the case fails on it.
        ulvtest::CloseRealBoxes(0);
    }

    void choosesWindowByOutcome_data() {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("dsn"); // data source that exists, besides none
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("status");
        // The only report allowed: the parameters window's own, when it
        // cannot read the stored settings either.
        QTest::addColumn<QString>("report");

        const QString ok = QStringLiteral("OK");
        QTest::newRow("key absent: default source LibODBC opens")
            << Store(nullptr) << "LibODBC"
            << "UlvaneMain" << ok << QString();
        QTest::newRow("key absent: default source missing") << Store(nullptr) << "Other"
                                                            << "DbPara" << Connecting << QString();
        QTest::newRow("stored source opens") << Store("\"ODBCNAME\"=\"Register\"\n\"USERNAME\"=\"" +
                                                      Enc("sa").toUtf8() + "\"\n\"PASSWORD\"=\"\"")
                                             << "Register"
                                             << "UlvaneMain" << ok << QString();
        QTest::newRow("stored source with blanks around is trimmed")
            << Store("\"ODBCNAME\"=\"  Register\t\"") << "Register"
            << "UlvaneMain" << ok << QString();
        QTest::newRow("stored source missing")
            << Store("\"ODBCNAME\"=\"NoSuchSource\"") << "LibODBC"
            << "DbPara" << Connecting << QString();
        QTest::newRow("key without values: empty alias, no source LibDB")
            << Store("") << "LibODBC"
            << "DbPara" << Connecting << QString();
        QTest::newRow("key without values: empty alias opens source LibDB")
            << Store("") << "LibDB"
            << "UlvaneMain" << ok << QString();
        QTest::newRow("login of bad length decodes empty and the open is tried")
            << Store("\"ODBCNAME\"=\"LibODBC\"\n\"USERNAME\"=\"685\"") << "LibODBC"
            << "UlvaneMain" << ok << QString();
        QTest::newRow("login with a letter: no connection attempt")
            << Store("\"ODBCNAME\"=\"LibODBC\"\n\"USERNAME\"=\"68a8\"") << "LibODBC"
            << "DbPara" << QString() << "'a' is not a valid integer value.";
        QTest::newRow("password with a letter: no connection attempt")
            << Store("\"ODBCNAME\"=\"LibODBC\"\n\"PASSWORD\"=\"5x55\"") << "LibODBC"
            << "DbPara" << QString() << "'x' is not a valid integer value.";
        QTest::newRow("alias of another type: no connection attempt")
            << Store("\"ODBCNAME\"=dword:00000001") << "LibODBC"
            << "DbPara" << QString() << "Invalid data type for 'ODBCNAME'";
        QTest::newRow("malformed store: no connection attempt")
            << QByteArray("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE"
                          "\\Brenquist\\Lib]\n\"ODBCNAME\"=\"LibODBC\n")
            << "LibODBC"
            << "DbPara" << QString() << "hklm.reg";
    }

    void choosesWindowByOutcome() {
        QFETCH(QByteArray, store);
        QFETCH(QString, dsn);
        QFETCH(QString, window);
        QFETCH(QString, status);
        QFETCH(QString, report);

        // The driver manager remembers data sources for 20 seconds, whatever
        // odbc.ini says by then: each case gets a process of its own.
        if (ranInOwnProcess())
            return;
        writeStore(store);
        ulvtest::SqliteDb db(dsn);
        const Outcome o = start();
        QCOMPARE(o.mainWindow, window);
        QCOMPARE(o.status, status);
        QCOMPARE(o.moduleAlive, window == QLatin1String("UlvaneMain"));
        // A failed start is never reported.
        if (report.isEmpty())
            QVERIFY2(o.boxes == 0, qPrintable(o.boxText));
        else
            QVERIFY2(o.boxes == 1 && o.boxText.contains(report), qPrintable(o.boxText));
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("LibDB"))); // closed at the end
    }

    // A deployment without a usable Qt ODBC plugin: one report naming the
    // file, then the parameters window as after any failed connection.
    void missingOdbcPluginIsReportedByName_data() {
        QTest::addColumn<QByteArray>("plugin"); // empty: no file at all
        QTest::addColumn<QString>("says");
        QTest::newRow("plugin file missing") << QByteArray() << QStringLiteral("缺少");
        QTest::newRow("plugin file that is no library")
            << QByteArray("not a library") << QStringLiteral("无法加载");
    }
    void missingOdbcPluginIsReportedByName() {
        QFETCH(QByteArray, plugin);
        QFETCH(QString, says);
        // Qt remembers the plugins it has looked at: a process of its own.
        if (ranInOwnProcess())
            return;
        QTemporaryDir plugins;
        const QString file = plugins.path() + QStringLiteral("/sqldrivers/libqsqlodbc.so");
        if (!plugin.isEmpty()) {
            QVERIFY(QDir(plugins.path()).mkpath(QStringLiteral("sqldrivers")));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(plugin);
        }
        QCoreApplication::setLibraryPaths({plugins.path()});
        writeStore(Store(nullptr));
        ulvtest::SqliteDb db(QStringLiteral("LibODBC"));
        const Outcome o = start();
        QCOMPARE(o.mainWindow, QStringLiteral("DbPara"));
        QVERIFY2(o.boxes == 1 && o.boxText.contains(file) && o.boxText.contains(says),
                 qPrintable(o.boxText));
    }

    // The login and password reach the driver as they are, whatever they hold.
    void loginWithOdbcSpecialCharactersReachesServer_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("rightPassword");
        // psqlODBC keeps the braces of a quoted login name, so a login name
        // with ';' cannot reach it at all; the password can hold anything.
        QTest::newRow("semicolon, braces and equals")
            << QStringLiteral("li{b}o=pe") << QStringLiteral("p;w}{=d;UID=root") << true;
        QTest::newRow("password starting with a brace")
            << QStringLiteral("lib2") << QStringLiteral("{x};PWD=y") << true;
        QTest::newRow("closing brace at the end")
            << QStringLiteral("lib}") << QStringLiteral("}}") << true;
        QTest::newRow("Chinese login")
            << QStringLiteral("管理员") << QStringLiteral("密码;1") << true;
        QTest::newRow("wrong password is refused")
            << QStringLiteral("wr;ong{=}") << QStringLiteral("p;w}{=d") << false;
    }

    void loginWithOdbcSpecialCharactersReachesServer() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, rightPassword);

        ulvtest::PostgresServer *pg = postgres();
        pg->createLogin(user, password);
        const QString given = rightPassword ? password : password + QStringLiteral("x");
        writeStore(Store(QByteArray("\"ODBCNAME\"=\"PgLib\"\n\"USERNAME\"=\"") +
                         Enc(user).toUtf8() + "\"\n\"PASSWORD\"=\"" + Enc(given).toUtf8() + "\""));

        MessageBoxes::ClearCalls();
        QString who;
        QString window;
        {
            TApplication app;
            Startup(app);
            window = app.MainForm()->objectName();
            if (LibDM) {
                QSqlQuery q(QSqlDatabase::database(QStringLiteral("LibDB"), false));
                QVERIFY(q.exec(QStringLiteral("select current_user")));
                QVERIFY(q.next());
                who = q.value(0).toString();
            }
        }
        ulvtest::ForgetStartedForms();
        if (rightPassword) {
            if (window != QLatin1String("UlvaneMain")) {
                // The start swallows the reason; open once more to show it.
                QString why;
                try {
                    TLibDM dm;
                } catch (const std::exception &e) {
                    why = QString::fromUtf8(e.what());
                }
                QFAIL(qPrintable(QStringLiteral("connection refused: ") + why));
            }
            QCOMPARE(who, user);
        } else {
            QCOMPARE(window, QStringLiteral("DbPara"));
            QCOMPARE(QString::fromStdString(ConnStatus), Connecting);
        }
        QCOMPARE(int(MessageBoxes::Calls().size()), 0);
    }

    // The stored login replaces the one the data source carries, even when
    // it is empty: a data source with a working login of its own must not
    // open with it.
    void emptyStoredLoginReplacesTheDataSourcesOwn_data() {
        QTest::addColumn<QString>("user");
        QTest::newRow("empty login name and password") << QString();
        QTest::newRow("login name, empty password") << QStringLiteral("dsnowner");
    }

    void emptyStoredLoginReplacesTheDataSourcesOwn() {
        QFETCH(QString, user);
        ulvtest::PostgresServer *pg = postgres();
        static bool made = false;
        if (!made) {
            pg->createLogin(QStringLiteral("dsnowner"), QStringLiteral("owner;pw"));
            pg->addDsn(QStringLiteral("PgOwn"),
                       {{QStringLiteral("Username"), QStringLiteral("dsnowner")},
                        {QStringLiteral("Password"), QStringLiteral("owner;pw")}});
            made = true;
        }
        writeStore(Store(QByteArray("\"ODBCNAME\"=\"PgOwn\"\n\"USERNAME\"=\"") +
                         Enc(user).toUtf8() + "\"\n\"PASSWORD\"=\"\""));
        const Outcome o = start();
        QCOMPARE(o.mainWindow, QStringLiteral("DbPara"));
        QCOMPARE(o.status, Connecting);
        QVERIFY2(o.boxes == 0, qPrintable(o.boxText));
    }

    // An empty stored login name reaches psqlODBC as none given: the server
    // sees the operating-system user running the tool, as the guide says.
    void emptyLoginNameIsTheSystemUserOnPostgres() {
        ulvtest::PostgresServer *pg = postgres();
        const passwd *me = getpwuid(geteuid());
        QVERIFY(me);
        const QString osUser = QString::fromLocal8Bit(me->pw_name);
        pg->createLogin(osUser, QStringLiteral("os;user pw"));
        writeStore(Store(QByteArray("\"ODBCNAME\"=\"PgLib\"\n\"USERNAME\"=\"\"\n\"PASSWORD\"=\"") +
                         Enc(QStringLiteral("os;user pw")).toUtf8() + "\""));
        QString who;
        {
            TApplication app;
            Startup(app);
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("LibDB"), false));
            if (LibDM && q.exec(QStringLiteral("select current_user")) && q.next())
                who = q.value(0).toString();
        }
        LibDM = nullptr;
        UlvaneMain = nullptr;
        DbPara = nullptr;
        QCOMPARE(who, osUser);
    }

    // The administrator's guide offers a whole store to drop in: it reads
    // back as the data source and login the guide says it holds.
    void administratorsSampleStoreReadsBack() {
        QFile guide(QStringLiteral(ULVANE_SOURCE_DIR "/docs/administrator.md"));
        QVERIFY(guide.open(QIODevice::ReadOnly));
        const QByteArray text = guide.readAll();
        const QByteArray fence = "```reg\n";
        const qsizetype begin = text.indexOf(fence);
        QVERIFY2(begin >= 0, "no ```reg block in the guide");
        const qsizetype end = text.indexOf("```", begin + fence.size());
        QVERIFY(end > begin);
        writeStore(text.mid(begin + fence.size(), end - begin - fence.size()));
        ConnSettings read;
        QVERIFY(ReadConnSettings(read));
        QCOMPARE(QString::fromStdString(read.alias), QStringLiteral("LibODBC"));
        QCOMPARE(QString::fromStdString(read.userName), QStringLiteral("libop"));
        QCOMPARE(QString::fromStdString(read.password), QStringLiteral("OpPw2024"));
    }

    // A store the user may not read holds no keys: the defaults apply.
    // Root reads every file, so this part runs again as the test user.
    void unreadableStoreMeansDefaults() {
        if (ulvtest::IsRoot()) {
            const ulvtest::Ended end =
                ulvtest::RerunSelfAsTestUser({"unreadableStoreMeansDefaults"});
            QVERIFY2(end.Succeeded(), end.Describe().c_str());
            return;
        }
        // As the unprivileged user: a store nobody may read, its owner
        // included, in place of the usual one while `unreadable` lives.
        ulvtest::PrivateStore unreadable;
        unreadable.Write(Store("\"ODBCNAME\"=\"Register\"").toStdString());
        QVERIFY(QFile::setPermissions(QString::fromStdString(unreadable.Path()),
                                      QFileDevice::Permissions()));
        // The stored source does not exist; the default one opens.
        ulvtest::SqliteDb db(QStringLiteral("LibODBC"));
        const Outcome o = start();
        QCOMPARE(o.mainWindow, QStringLiteral("UlvaneMain"));
        QCOMPARE(o.status, QStringLiteral("OK"));
        QVERIFY2(o.boxes == 0, qPrintable(o.boxText));
    }
};

QTEST_MAIN(StartupTest)
#include "tst_start.moc"
