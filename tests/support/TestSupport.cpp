/*
 * Gives test fixtures what they need to run outside programs and to find ports, drivers and
 * executables, and builds the text of a settings store. Child processes go through one chain:
 * RunOk calls Run, which lets AsUser rewrite the command line before QProcess starts it. An empty
 * user name means the current user throughout, so the result of RequireTestUser can be handed on
 * unchecked. Errors end in Fail, which throws, so a lookup that returns has found something.
 */
#include "tests/support/TestSupport.h"

#include "Startup.h"
#include "common/unGlobal.h"
#include "portable/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ulvtest {

void Fail(const QString &what) {
    throw FixtureError(what.toStdString());
}

std::ostream &operator<<(std::ostream &os, const Row &r) {
    os << "{" << r.id << ", ";
    // Long text is cut to keep failure messages readable: 200 characters print as the first 60
    // followed by "...(200 chars)". NULL prints without quotes, which tells it apart from the text
    // "NULL".
    if (r.dept) {
        const QString d =
            r.dept->size() > 60
                ? r.dept->left(60) + QStringLiteral("...(%1 chars)").arg(r.dept->size())
                : *r.dept;
        os << '"' << d.toStdString() << '"';
    } else {
        os << "NULL";
    }
    return os << "}";
}

bool IsRoot() {
    return geteuid() == 0;
}

QStringList AsUser(const QString &user, const QString &program, const QStringList &args) {
    // Only root can switch users, so in any other case the command stays as it is.
    if (user.isEmpty() || !IsRoot())
        return QStringList{program} + args;
    // getpwnam returns storage that a later lookup may overwrite, so the ids are copied into
    // UserIds below and the pointer is not kept.
    const passwd *pw = getpwnam(user.toLocal8Bit().constData());
    if (!pw)
        Fail(QStringLiteral("no such user %1").arg(user));
    std::vector<std::string> argv{program.toStdString()};
    for (const QString &a : args)
        argv.push_back(a.toStdString());
    QStringList command;
    for (const std::string &a :
         AsUserCommand(UserIds{user.toStdString(), pw->pw_uid, pw->pw_gid}, argv))
        command << QString::fromStdString(a);
    return command;
}

ProcResult Run(const QString &program, const QStringList &args, const QByteArray &input,
               const QString &asUser, int timeoutMs) {
    QProcess p;
    const QStringList command = AsUser(asUser, program, args);
    p.start(command.front(), command.mid(1));
    if (!p.waitForStarted(30000))
        Fail(QStringLiteral("cannot start %1: %2").arg(program, p.errorString()));
    if (!input.isEmpty())
        p.write(input);
    // Sends end of file once the input is written; a program that reads standard input to its end
    // would otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Reaps the killed child before Fail throws, while the QProcess still exists.
        p.waitForFinished();
        Fail(QStringLiteral("%1 did not finish in time").arg(program));
    }
    ProcResult r;
    // A program ended by a signal has no exit code of its own; -1 makes RunOk treat it as a
    // failure too.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray RunOk(const QString &program, const QStringList &args, const QByteArray &input,
                 const QString &asUser, int timeoutMs) {
    ProcResult r = Run(program, args, input, asUser, timeoutMs);
    // Error output comes first in the message, so the cut at 2000 characters drops standard output
    // before it.
    if (r.exitCode != 0)
        Fail(QStringLiteral("%1 %2 failed (%3): %4")
                 .arg(program, args.join(QLatin1Char(' ')).left(300))
                 .arg(r.exitCode)
                 .arg(QString::fromUtf8(r.err + r.out).left(2000)));
    return r.out;
}

QString RequireTestUser() {
    const std::optional<UserIds> user = RequireTestUserIds();
    return user ? QString::fromStdString(user->name) : QString();
}

void GiveToTestUser(const QString &path) {
    const std::optional<UserIds> user = RequireTestUserIds();
    if (!user)
        return;
    // By number: what the lookup just gave is what the servers will run as.
    RunOk(QStringLiteral("chown"),
          {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(user->uid).arg(user->gid), path});
}

quint16 FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the zeroed address is 0, which makes the kernel choose a free one; getsockname
    // then reads back which.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            close(fd);
        Fail(QStringLiteral("no free loopback port"));
    }
    // Closed so that the server under test can bind the port itself; from here on the number is
    // not reserved.
    close(fd);
    return ntohs(a.sin_port);
}

QString FindOdbcDriver(const QStringList &fileNames) {
    QStringList dirs{QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc"),
                     QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc"),
                     QStringLiteral("/usr/lib/odbc"),
                     QStringLiteral("/usr/lib64"),
                     QStringLiteral("/usr/lib"),
                     QStringLiteral("/usr/local/lib")};
    // Debian's multiarch folder, whatever the architecture.
    for (const QFileInfo &fi : QDir(QStringLiteral("/usr/lib"))
                                   .entryInfoList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs))
        dirs << fi.filePath() + QStringLiteral("/odbc") << fi.filePath();
    // Folders take precedence over names: the first folder that holds any of the files wins, and
    // the order of fileNames decides only within it.
    for (const QString &d : std::as_const(dirs))
        for (const QString &f : fileNames)
            if (QFileInfo::exists(d + QLatin1Char('/') + f))
                return QFileInfo(d + QLatin1Char('/') + f).absoluteFilePath();
    // Last resort: the system's own driver list, which may name any path.
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    if (ini.open(QIODevice::ReadOnly)) {
        // Takes a path without spaces from each line such as "Driver = /opt/odbc/libx.so"; keys
        // like Driver64 do not match.
        static const QRegularExpression re(QStringLiteral("^\\s*Driver\\s*=\\s*(\\S+)\\s*$"),
                                           QRegularExpression::MultilineOption);
        auto it = re.globalMatch(QString::fromUtf8(ini.readAll()));
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            // The list names other drivers as well, and may name some that are no longer
            // installed.
            if (fileNames.contains(QFileInfo(path).fileName()) && QFileInfo::exists(path))
                return path;
        }
    }
    Fail(QStringLiteral("ODBC driver %1 not found; install the packages of scripts/packages/")
             .arg(fileNames.join(QStringLiteral(" or "))));
}

QString FindProgram(const QString &name, const QStringList &extraDirs) {
    // With a non-empty list findExecutable searches only those folders, hence the second call for
    // PATH; with an empty list this call already searches PATH.
    QString p = QStandardPaths::findExecutable(name, extraDirs);
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(name);
    if (p.isEmpty())
        Fail(QStringLiteral("program %1 not found; install the packages of scripts/packages/")
                 .arg(name));
    return p;
}

// The result is plain ASCII whatever the text holds: "é" becomes "c3a9".
QString ToHex(const QString &s) {
    return QString::fromLatin1(s.toUtf8().toHex());
}
// fromHex skips characters that are not hex digits, so a trailing newline does no harm.
QString FromHex(const QByteArray &hex) {
    return QString::fromUtf8(QByteArray::fromHex(hex));
}

std::string SettingsKeySections(const std::string &valueLines) {
    // The value lines follow their section header directly and unchanged, so they must already be
    // in the store's syntax, quotes and escapes included.
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist]\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenquist\\Lib]\n" +
           valueLines;
}

QByteArray StoreText(const char *valueLines) {
    QByteArray s = "Windows Registry Editor Version 5.00\n\n";
    // Null and "" differ: "" still writes both sections, with no values in the second.
    if (valueLines)
        s += QByteArray::fromStdString(SettingsKeySections(valueLines)) + "\n";
    return s;
}

std::string StoredLogin(const QString &clear) {
    std::string bytes;
    // The encoding works on code page 936 bytes, not UTF-8: "中" goes in as the two bytes D6 D0.
    // Text that cannot be converted fails here instead of being stored altered.
    if (!ulv::TryUtf8ToCp936(clear.toStdString(), bytes))
        Fail(QStringLiteral("test login outside code page 936: ") + clear);
    return ulv::EncodeStr(bytes);
}

void ForgetStartedForms() {
    // Only resets the pointers and deletes nothing, so calling it while the objects still live
    // would leave them running but unreachable through these globals.
    ulv::LibDM = nullptr;
    ulv::UlvaneMain = nullptr;
    ulv::DbPara = nullptr;
}

} // namespace ulvtest
