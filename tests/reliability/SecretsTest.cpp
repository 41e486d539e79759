// The database password must not travel beyond the driver: not into the
// program's output (Qt's SQL debug output switched on), not into the error
// it raises or the report the operator sees. Known passwords are looked for
// in everything printed or shown across failed connections.
#include "common/unGlobal.h"
#include "data/dmLibData.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "portable/Exceptions.h"
#include "tests/support/Boxes.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/ServerDb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowTestMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace ulv;

ulvtest::PostgresServer *Server = nullptr;

// A password known to nothing else, in plain form and with the characters
// that connection strings quote.
const QString PlainMarker = QStringLiteral("UlvPwMarker7Qx");
const QString QuotedMarker = QStringLiteral("UlvPwMarker8Rz};{=");

struct Case {
    const char *name;
    QString dsn;
    QString user;
    QString password;
    // Part of the engine's text the failure must still show.
    QByteArray engineText;
};

// The settings store names these data sources on the one server: a login
// the server refuses (wrong password), the right login on a database that
// does not exist (the password itself is then the right one), and a data
// source that is not configured at all.
std::vector<Case> Cases() {
    return {
        {"refused login", QStringLiteral("LibODBC"), Server->user(), PlainMarker,
         "password authentication failed"},
        {"refused login, quoted characters", QStringLiteral("LibODBC"), Server->user(),
         QuotedMarker, "password authentication failed"},
        {"right password, missing database", QStringLiteral("NoDbODBC"),
         QStringLiteral("ulvsecret"), QuotedMarker, "does not exist"},
        {"missing data source", QStringLiteral("NoSuchDsn"), QStringLiteral("sa"), PlainMarker,
         "Data source name not found"},
    };
}

// What must not appear: the password, its first characters (a quoted or cut
// copy) and its stored digit form.
void ExpectNoSecret(const QByteArray &text, const QString &password, const char *where) {
    const QByteArray pw = password.toUtf8();
    EXPECT_FALSE(text.contains(pw)) << where << " holds the password:\n" << text.toStdString();
    EXPECT_FALSE(text.contains(pw.left(10))) << where << " holds part of the password";
    EXPECT_FALSE(text.contains(QByteArray::fromStdString(EncodeStr(pw.toStdString()))))
        << where << " holds the stored form of the password";
}

// How the line of a failed start begins.
const QByteArray FailedStart = "ulvane: 连接失败";

// A private store holding the case's settings.
class StoreFile {
public:
    StoreFile(const Case &c) {
        EXPECT_TRUE(WriteConnSettings(
            {c.dsn.toStdString(), c.user.toStdString(), c.password.toStdString()}));
    }
    QString path() const { return QString::fromStdString(store_.Path()); }

private:
    ulvtest::PrivateStore store_;
};

// Catches what this process writes to fd 1 and 2 meanwhile.
class CapturedOutput {
public:
    CapturedOutput() {
        std::fflush(nullptr);
        std::snprintf(name_, sizeof name_, "/tmp/ulvane-out-XXXXXX");
        fd_ = mkstemp(name_);
        saved1_ = dup(1);
        saved2_ = dup(2);
        dup2(fd_, 1);
        dup2(fd_, 2);
    }
    QByteArray finish() {
        std::fflush(nullptr);
        dup2(saved1_, 1);
        dup2(saved2_, 2);
        close(saved1_);
        close(saved2_);
        QByteArray all;
        lseek(fd_, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0)
            all.append(buf, int(n));
        close(fd_);
        unlink(name_);
        return all;
    }

private:
    char name_[64];
    int fd_ = -1, saved1_ = -1, saved2_ = -1;
};

// What the real program prints up to its parameters window, a failed
// start's line included, with this store and Qt's debug output on.
QByteArray RunToParametersWindow(const QString &storePath) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    env.insert(QStringLiteral("ULVANE_HKLM"), storePath);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ULVANE_BINARY), {});
    if (!p.waitForStarted(10000))
        return QByteArray();
    // After the failed attempt the program waits in the parameters window.
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    qint64 lineSeen = -1;
    while (waited.elapsed() < 20000 && p.state() == QProcess::Running &&
           (lineSeen < 0 || waited.elapsed() < lineSeen + 500)) {
        p.waitForReadyRead(100);
        out += p.readAll();
        if (lineSeen < 0 && out.contains(FailedStart))
            lineSeen = waited.elapsed();
    }
    p.kill();
    p.waitForFinished(5000);
    return out + p.readAll();
}

// The lines that tell why the start failed; there must be exactly one.
QList<QByteArray> FailureLines(const QByteArray &out) {
    QList<QByteArray> lines;
    for (const QByteArray &line : out.split('\n'))
        if (line.contains(FailedStart))
            lines << line;
    return lines;
}

TEST(Secrets, RealProgramPrintsNoPasswordWhenConnectionFails) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        StoreFile store(c);
        const QByteArray logBefore = Server->serverLog();
        const QByteArray out = RunToParametersWindow(store.path());
        EXPECT_FALSE(out.isEmpty()) << "Qt's debug output was not switched on";
        ExpectNoSecret(out, c.password, "the program's output");
        if (c.dsn != QLatin1String("NoSuchDsn")) {
            EXPECT_GT(Server->serverLog().size(), logBefore.size())
                << "the program never reached the server";
        }
        // The operator sees no message; the terminal gets the driver's reason.
        const QList<QByteArray> lines = FailureLines(out);
        ASSERT_EQ(lines.size(), 1) << out.toStdString();
        EXPECT_TRUE(lines[0].contains(c.engineText)) << lines[0].toStdString();
    }
}

// The store's and the connection checks' refusals reach the line as well,
// and the password stays out of it there too.
TEST(Secrets, RealProgramPrintsWhyTheStoreOrTheChecksRefused) {
    struct Refusal {
        const char *name;
        QByteArray store;
        QByteArray reason;
        bool defaults = false; // the line says the built-in settings were tried
        QByteArray absent;     // what the line must not hold
    };
    const QByteArray pw = QByteArray::fromStdString(ulvtest::StoredLogin(PlainMarker));
    const std::vector<Refusal> refusals = {
        {"malformed store",
         "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist"
         "\\Lib]\n\"PASSWORD\"=\"" +
             pw + "\"\n\"ODBCNAME\"=\"LibODBC\n",
         "Malformed settings store",
         false,
         {}},
        // Named by the value and the store; never a character of it, which
        // might be a password stored in the clear.
        {"login name that does not decode",
         ulvtest::StoreText(("\"ODBCNAME\"=\"LibODBC\"\n\"USERNAME\"=\"68a8\"\n\"PASSWORD\"=\"" +
                             pw.toStdString() + "\"")
                                .c_str()),
         "the USERNAME value under SOFTWARE\\Brenquist\\Lib in the settings store @STORE@ is not "
         "in the digit form of a login",
         false, "'a'"},
        {"password that does not decode",
         ulvtest::StoreText("\"ODBCNAME\"=\"LibODBC\"\n\"PASSWORD\"=\"6588685X\""),
         "设置存储 @STORE@ 中 SOFTWARE\\Brenquist\\Lib 下的 PASSWORD 值不是登录值的数字形式", false,
         "'X'"},
        {"password that decodes to no text",
         ulvtest::StoreText("\"ODBCNAME\"=\"LibODBC\"\n\"PASSWORD\"=\"8888\""),
         "the PASSWORD value under SOFTWARE\\Brenquist\\Lib in the settings store @STORE@ does not "
         "decode to code page 936 text",
         false, "\xff"},
        {"data source name the checks refuse",
         ulvtest::StoreText(
             ("\"ODBCNAME\"=\"Lib;ODBC\"\n\"PASSWORD\"=\"" + pw.toStdString() + "\"").c_str()),
         "Lib;ODBC",
         false,
         {}},
        // The defaults (data source LibODBC, login sa, no password) reach the
        // server, which asks for a password.
        {"store without the settings key",
         ulvtest::StoreText(nullptr),
         "no password supplied",
         true,
         {}},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        ulvtest::PrivateStore store;
        store.Write(r.store.toStdString());
        const QByteArray out = RunToParametersWindow(QString::fromStdString(store.Path()));
        ExpectNoSecret(out, PlainMarker, "the program's output");
        const QList<QByteArray> lines = FailureLines(out);
        ASSERT_EQ(lines.size(), 1) << out.toStdString();
        const QByteArray reason =
            QByteArray(r.reason).replace("@STORE@", QByteArray::fromStdString(store.Path()));
        EXPECT_TRUE(lines[0].contains(reason)) << lines[0].toStdString();
        EXPECT_EQ(lines[0].contains("the built-in defaults were used"), r.defaults)
            << lines[0].toStdString();
        if (!r.absent.isEmpty()) {
            EXPECT_FALSE(lines[0].contains(r.absent)) << lines[0].toStdString();
        }
    }
}

// The running program holds the login: another process of the same user
// must not read its memory or environment, and it leaves no core dump.
TEST(Secrets, RealProgramIsNotReadableByOtherProcessesOfItsUser) {
    const QString user = ulvtest::RequireTestUser(); // empty: we are unprivileged already
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString store = dir.filePath(QStringLiteral("hklm.reg"));
    {
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            ulvtest::StoreText(("\"ODBCNAME\"=\"NoSuchDsn\"\n\"USERNAME\"=\"" +
                                ulvtest::StoredLogin(QStringLiteral("sa")) + "\"\n\"PASSWORD\"=\"" +
                                ulvtest::StoredLogin(PlainMarker) + "\"")
                                   .c_str()));
    }
    ulvtest::GiveToTestUser(dir.path());
    QFile::setPermissions(dir.path(),
                          QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ULVANE_HKLM"), store);
    p.setProcessEnvironment(env);
    const QStringList command = ulvtest::AsUser(user, QStringLiteral(ULVANE_BINARY), {});
    p.start(command.front(), command.mid(1));
    ASSERT_TRUE(p.waitForStarted(10000));
    // Up to the parameters window, the login read and the connection failed.
    p.waitForFinished(2000);
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().toStdString();
    const QString proc = QStringLiteral("/proc/%1/").arg(p.processId());
    const ulvtest::ProcResult environ =
        ulvtest::Run(QStringLiteral("cat"), {proc + QStringLiteral("environ")}, {}, user);
    const ulvtest::ProcResult maps =
        ulvtest::Run(QStringLiteral("cat"), {proc + QStringLiteral("maps")}, {}, user);
    p.kill();
    p.waitForFinished(5000);
    EXPECT_NE(environ.exitCode, 0) << "another process of the user read the environment";
    EXPECT_FALSE(environ.out.contains("ULVANE_HKLM"));
    EXPECT_NE(maps.exitCode, 0) << "another process of the user read the memory map";
}

// In process: the failed module's exception, the report the operator would
// get from it, and everything printed meanwhile.
TEST(Secrets, FailedModuleCreationCarriesEngineTextButNoPassword) {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        StoreFile store(c);
        MessageBoxes::ClearCalls();
        QByteArray report;
        CapturedOutput output;
        bool raised = false;
        try {
            TLibDM dm;
        } catch (const EDBEngineError &e) {
            raised = true;
            for (const std::string &line : e.Errors())
                report += QByteArray::fromStdString(line) + '\n';
            MessageBoxes::SetNextAnswer(IDOK);
            Application->HandleException();
        } catch (...) {
            Application->HandleException();
        }
        const QByteArray printed = output.finish();
        ASSERT_TRUE(raised) << "no EDBEngineError";
        EXPECT_TRUE(report.contains(c.engineText)) << report.toStdString();
        ExpectNoSecret(report, c.password, "the engine error");
        ExpectNoSecret(printed, c.password, "the output");
        ASSERT_EQ(MessageBoxes::Calls().size(), 1u);
        const MessageBoxCall &box = MessageBoxes::Calls().front();
        EXPECT_TRUE(box.text.toUtf8().contains(c.engineText)) << box.text.toStdString();
        ExpectNoSecret(box.text.toUtf8() + box.caption.toUtf8(), c.password, "the error report");
    }
    QLoggingCategory::setFilterRules(QString());
}

} // namespace

int main(int argc, char **argv) {
    return ulvtest::RunWindowTests(argc, argv, QStringLiteral("ulvane"), [] {
        ulvtest::PostgresServer server;
        server.createLogin(QStringLiteral("ulvsecret"), QuotedMarker);
        server.addDsn(QStringLiteral("NoDbODBC"),
                      {{QStringLiteral("Database"), QStringLiteral("no_such_db")}});
        Server = &server;
        const int rc = RUN_ALL_TESTS();
        Server = nullptr;
        return rc;
    });
}
