/*
 * Runs real PostgreSQL and MariaDB servers for tests, each in a temporary folder and on a loopback
 * port of its own. The base class holds the folder, port, password, log and server process; the
 * derived constructors fill the data folder, call startServer, create login, database and table,
 * and register the ODBC data source last. Administration goes through the command line clients
 * over a private socket, while the ODBC data sources use TCP with a password. The program and
 * arguments of the start are remembered, so that a stopped or killed server can come back on the
 * same data and port.
 */
#include "tests/support/ServerDb.h"

#include "tests/support/OdbcSandbox.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QXmlStreamReader>

#include <csignal>
#include <functional>

namespace ulvtest {

namespace {

// Twenty letters from a to z, so the password needs no escaping in SQL, on a command line or in a
// data source.
QString RandomPassword() {
    QString s;
    for (int i = 0; i < 20; ++i)
        s += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return s;
}

// Drops just the empty piece after the final line feed: "N\nV61\n" gives "N" and "V61", and no
// output gives an empty list. A blank line in the middle stays, and DecodeColumn refuses it.
QStringList Lines(const QByteArray &out) {
    QStringList l = QString::fromUtf8(out).split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.back().isEmpty())
        l.pop_back();
    return l;
}

// Hex lines from a client: "N" for NULL, "V<hex>" for a value.
std::vector<std::optional<QString>> DecodeColumn(const QByteArray &out) {
    // The leading letter keeps an empty string ("V") apart from NULL ("N"). "V6869" hands 6869,
    // the UTF-8 bytes of "hi", to FromHex.
    std::vector<std::optional<QString>> v;
    for (const QString &line : Lines(out)) {
        const QString l = line.trimmed();
        if (l == QLatin1String("N"))
            v.emplace_back(std::nullopt);
        else if (l.startsWith(QLatin1Char('V')))
            v.emplace_back(FromHex(l.mid(1).toLatin1()));
        else
            Fail(QStringLiteral("unexpected client output: %1").arg(l.left(200)));
    }
    return v;
}

} // namespace

// Prepares what both engines need but starts nothing: startServer calls ready(), which belongs to
// the derived class and cannot be reached while the base is under construction. The random
// password is a default that a derived constructor may replace before it creates the login.
ServerDb::ServerDb(const QString &tempPrefix, QString dsnName)
    : dir_(QDir::tempPath() + QLatin1Char('/') + tempPrefix + QStringLiteral("-XXXXXX")),
      dsn_(std::move(dsnName)), password_(RandomPassword()) {
    if (!dir_.isValid())
        Fail(QStringLiteral("cannot create a temporary folder"));
    osUser_ = RequireTestUser();
    // Ours alone, made before the server starts, so nothing depends on which
    // program ran first: the server user owns the folder and everyone may
    // pass through it; the data folder inside stays private to the server.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    GiveToTestUser(dir_.path());
    // Chosen once and kept in the remembered arguments, so the data sources stay valid when the
    // server is stopped and started again.
    port_ = FreeLoopbackPort();
    logFile_ = dir_.path() + QStringLiteral("/server.log");
}

ServerDb::~ServerDb() = default;

// Empty when the log cannot be opened, so a failure message can still be put together from it.
QByteArray ServerDb::serverLog() const {
    QFile f(logFile_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts the program as the test user and returns once ready() succeeds. It asks up to 600 times
// with 100 ms between, so 60 s plus the time the questions themselves take. Both arguments are
// stored for start().
void ServerDb::startServer(const QString &program, const QStringList &args) {
    program_ = program;
    args_ = args;
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::MergedChannels);
    // Standard output and error share this file. Appending keeps the log of earlier runs when the
    // server is started again.
    server_->setStandardOutputFile(logFile_, QIODevice::Append);
    const QStringList command = AsUser(osUser_, program, args);
    server_->start(command.front(), command.mid(1));
    if (!server_->waitForStarted(30000))
        Fail(QStringLiteral("cannot start %1: %2").arg(program, server_->errorString()));
    for (int i = 0; i < 600; ++i) {
        if (server_->state() == QProcess::NotRunning)
            Fail(QStringLiteral("%1 stopped while starting:\n%2")
                     .arg(engine(), QString::fromUtf8(serverLog().right(3000))));
        if (ready())
            return;
        QThread::msleep(100);
    }
    Fail(QStringLiteral("%1 did not become ready in 60 s:\n%2")
             .arg(engine(), QString::fromUtf8(serverLog().right(3000))));
}

// Repeats the last start with the stored program and arguments; the data folder is used as it was
// left, without any new setup.
void ServerDb::start() {
    if (running())
        return;
    startServer(program_, args_);
}

bool ServerDb::running() const {
    return server_ && server_->state() != QProcess::NotRunning;
}

// The derived class picks the signal that means an orderly shutdown to its engine. After 30 s
// without an end the process is killed outright. A server that is not running is left alone, so a
// destructor may call this after a test has already stopped the server.
void ServerDb::stopServer(int signal) {
    if (!running())
        return;
    // setpriv execs the server, so the child is the server itself.
    ::kill(static_cast<pid_t>(server_->processId()), signal);
    if (!server_->waitForFinished(30000)) {
        server_->kill();
        server_->waitForFinished(5000);
    }
}

namespace {

// Every process below `pid`, children before their parents' parents.
std::vector<pid_t> Descendants(pid_t pid) {
    // One reading of /proc gives all the pairs, and the tree is then walked in memory. Entries
    // whose name is not a number are not processes.
    std::vector<std::pair<pid_t, pid_t>> parentOf; // (pid, ppid)
    for (const QString &e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t p = e.toInt(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(e));
        // A process may end between the listing and this read; it is then simply left out.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
        const QByteArray stat = f.readAll();
        // Counting from the last ')' makes blanks in the name harmless: for "12 (a) b) S 7 1" the
        // rest starts at "S 7 1", so field 1 is the parent, 7.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            parentOf.emplace_back(p, pid_t(rest[1].toInt()));
    }
    std::vector<pid_t> out;
    // Goes down before it adds: if 10 started 11 and 11 started 12, walk(10) yields 12, 11. The
    // starting process itself is not in the list.
    const std::function<void(pid_t)> walk = [&](pid_t parent) {
        for (const auto &[p, pp] : parentOf)
            if (pp == parent) {
                walk(p);
                out.push_back(p);
            }
    };
    walk(pid);
    return out;
}

} // namespace

// Kills the server with its whole process tree and returns without waiting, so several servers can
// be hit in quick succession; kill() is the form that waits for the end.
void ServerDb::sendKill() {
    const auto pid = static_cast<pid_t>(server_ ? server_->processId() : 0);
    // processId() is 0 when there is no process, and a signal sent to pid 0 would reach the test
    // program's own process group.
    if (pid <= 0)
        return;
    // Held still first, so that it starts nothing new while its children go.
    ::kill(pid, SIGSTOP);
    // Children do not die with their parent and could go on using the data folder, so they are
    // killed one by one. SIGKILL also works on the stopped server, which needs no SIGCONT first.
    for (const pid_t child : Descendants(pid))
        ::kill(child, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Gives the server no chance to shut down in order, so a later start() has to recover from the
// files as they were left. It returns only after the process has ended, which lets start() follow
// directly.
void ServerDb::kill() {
    if (!running())
        return;
    sendKill();
    if (!server_->waitForFinished(30000))
        Fail(QStringLiteral("%1 did not end on SIGKILL").arg(engine()));
}

// ---------------------------------------------------------------- PostgreSQL

namespace {

QString PostgresBinDir() {
    // The newest installed major version, 15 on Debian 12.
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, because as text "9" would come before "15" in falling order. A name
    // that is not a number counts as 0 and goes to the end.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    // A version folder without initdb or postgres, such as one with client programs only, is
    // passed over for the next older one.
    for (const QString &v : versions) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    Fail(QStringLiteral("PostgreSQL server not found; install postgresql-15"));
}

} // namespace

// Fills the data folder in one of two ways, then starts the server on it. A standby copies a
// running primary; otherwise initdb makes an empty cluster, and login, database and table follow
// after the start.
PostgresServer::PostgresServer(const QString &dsnName, Options options)
    : ServerDb(QStringLiteral("ulvane-pg"), dsnName), bin_(PostgresBinDir()) {
    FindProgram(QStringLiteral("psql"), {bin_});
    const QString data = dir() + QStringLiteral("/data");
    // The server puts its socket here, so the folder must exist and belong to the server's user
    // before the start.
    QDir().mkpath(socketDir());
    GiveToTestUser(socketDir());
    if (options.standbyOf) {
        // The primary's files as of now, with its login and database, and
        // the settings that make this server follow it.
        const PostgresServer &primary = *options.standbyOf;
        // The primary must be running and built with the replication option, whose pg_hba.conf
        // line admits this connection without a password. With -w a refused login ends in an error
        // instead of a prompt nobody answers, and -R writes the settings for following.
        RunOk(bin_ + QStringLiteral("/pg_basebackup"),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(primary.port()), QStringLiteral("-U"), QStringLiteral("postgres"),
               QStringLiteral("-D"), data, QStringLiteral("-R"), QStringLiteral("-X"),
               QStringLiteral("stream"), QStringLiteral("-c"), QStringLiteral("fast"),
               QStringLiteral("-w")},
              {}, osUser_);
        // The copied roles keep the primary's password; the random one made by the base class
        // would not log in here.
        password_ = primary.password_;
    } else {
        // The owner logs in without a password over the private socket
        // folder; TCP (the ODBC path) always asks for a password.
        RunOk(bin_ + QStringLiteral("/initdb"),
              {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
               QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
               QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
               QStringLiteral("--no-sync")},
              {}, osUser_);
        if (options.replication) {
            // Before the generated lines, which would ask for a password
            // that pg_basebackup has no way to give.
            QFile hba(data + QStringLiteral("/pg_hba.conf"));
            if (!hba.open(QIODevice::ReadOnly))
                Fail(QStringLiteral("cannot read pg_hba.conf"));
            // The first matching line of pg_hba.conf decides, so the new line has to stand at the
            // top of the rewritten file. The word replication there does not match ordinary
            // connections to a database, which still need the password over TCP.
            const QByteArray lines = hba.readAll();
            hba.close();
            if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                hba.write("host replication postgres 127.0.0.1/32 trust\n" + lines) < 0)
                Fail(QStringLiteral("cannot write pg_hba.conf"));
        }
    }
    // Durability is traded for speed: with synchronous_commit off, a commit returns before its log
    // record is written, so the last few may be missing after kill().
    QStringList args{QStringLiteral("-D"), data,
                     QStringLiteral("-p"), QString::number(port_),
                     QStringLiteral("-k"), socketDir(),
                     QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                     QStringLiteral("-c"), QStringLiteral("fsync=off"),
                     QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"),
                     QStringLiteral("-c"), QStringLiteral("full_page_writes=off"),
                     QStringLiteral("-c"), QStringLiteral("shared_buffers=256MB")};
    // The primary must log enough for a standby to replay, and the standby must answer queries
    // while it is still replaying.
    if (options.replication || options.standbyOf)
        args << QStringLiteral("-c") << QStringLiteral("wal_level=replica") << QStringLiteral("-c")
             << QStringLiteral("hot_standby=on");
    // The statements land in server.log, where serverLog() finds them.
    if (options.logStatements)
        args << QStringLiteral("-c") << QStringLiteral("log_statement=all");
    startServer(bin_ + QStringLiteral("/postgres"), args);
    // A standby already has all this from the primary and refuses writes. For the others the order
    // matters: the login must exist before the database that names it as owner, and resetTable
    // connects to that database.
    if (!options.standbyOf) {
        createLogin(user_, password_);
        RunOk(bin_ + QStringLiteral("/psql"),
              {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), socketDir(),
               QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"),
               QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
               QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
               QStringLiteral("create database ulvane owner ulvane encoding 'UTF8'")});
        resetTable();
    }
    addDsn(dsn_);
}

// Turns a standby into a server that takes writes; -w waits until the promotion is done. It runs
// as the test user because pg_ctl refuses to work as root.
void PostgresServer::promote() {
    RunOk(bin_ + QStringLiteral("/pg_ctl"),
          {QStringLiteral("promote"), QStringLiteral("-w"), QStringLiteral("-D"),
           dir() + QStringLiteral("/data")},
          {}, osUser_);
}

// Stops the server here, before the base class removes the temporary folder under it.
PostgresServer::~PostgresServer() {
    stop();
}

void PostgresServer::stop() {
    // SIGINT asks for a fast shutdown, which ends open sessions. SIGTERM would wait until every
    // client had left, and a test may still hold a connection.
    stopServer(SIGINT);
}

// Asks through the private socket and needs no login, so it works before createLogin has run.
bool PostgresServer::ready() {
    return Run(bin_ + QStringLiteral("/pg_isready"),
               {QStringLiteral("-h"), socketDir(), QStringLiteral("-p"), QString::number(port_),
                QStringLiteral("-q")})
               .exitCode == 0;
}

// Runs as user_ in the ulvane database, so both must exist. -X keeps a personal psqlrc out, and
// ON_ERROR_STOP turns an SQL error into a failing exit code that RunOk can see. The limit is 600
// s.
QByteArray PostgresServer::psql(const QStringList &args, const QByteArray &input) {
    QStringList a{QStringLiteral("-X"), QStringLiteral("-q"),
                  QStringLiteral("-h"), socketDir(),
                  QStringLiteral("-p"), QString::number(port_),
                  QStringLiteral("-U"), user_,
                  QStringLiteral("-d"), QStringLiteral("ulvane"),
                  QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
    a += args;
    return RunOk(bin_ + QStringLiteral("/psql"), a, input, QString(), 600000);
}

// The text goes through standard input, so a long script does not meet the length limit of a
// command line argument.
void PostgresServer::exec(const QString &sql) {
    psql({QStringLiteral("-f"), QStringLiteral("-")}, sql.toUtf8());
}

// The query is wrapped as a subquery whose first column is called v, so it must come without a
// closing semicolon. Hex keeps each value on one line: "a", line feed, "b" arrives as V610a62.
std::vector<std::optional<QString>> PostgresServer::column(const QString &select) {
    return DecodeColumn(psql(
        {QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("-")},
        QStringLiteral("select case when v is null then 'N' else 'V' || "
                       "encode(convert_to(v::text, 'UTF8'), 'hex') end "
                       "from (%1) as q(v);")
            .arg(select)
            .toUtf8()));
}

// Gives an expression instead of quoted text, so quotes and backslashes need no escaping: "hi"
// becomes convert_from('\x6869'::bytea, 'UTF8').
QString PostgresServer::literal(const QString &text) const {
    return QStringLiteral("convert_from('\\x%1'::bytea, 'UTF8')").arg(ToHex(text));
}

// The table is made anew instead of emptied, so that ids start at 1 again.
void PostgresServer::resetTable() {
    exec(QStringLiteral("drop table if exists lib_people; drop table if exists lib_people_gone;"
                        "create table lib_people (id serial primary key, pe_name text, "
                        "pe_deptment text);"));
}

// Ends the sessions in the ulvane database from the server side, sparing the one that runs this
// statement.
void PostgresServer::killSessions() {
    exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                        "where datname = 'ulvane' and pid <> pg_backend_pid();"));
}

// Connects to the postgres database because the first call comes before ulvane exists. The script
// is read from standard input since psql does not replace variables in a -c command; :"n" is
// quoted as an identifier and :'p' as a string.
void PostgresServer::createLogin(const QString &name, const QString &password) {
    // Name and password travel as psql variables, quoted by psql itself.
    RunOk(bin_ + QStringLiteral("/psql"),
          {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), socketDir(),
           QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"),
           QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
           QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-v"),
           QStringLiteral("n=") + name, QStringLiteral("-v"), QStringLiteral("p=") + password,
           QStringLiteral("-f"), QStringLiteral("-")},
          "create role :\"n\" login superuser password :'p';\n");
}

void PostgresServer::addDsn(const QString &name, const QMap<QString, QString> &extra) {
    QMap<QString, QString> a{{QStringLiteral("Servername"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("Port"), QString::number(port_)},
                             {QStringLiteral("Database"), QStringLiteral("ulvane")},
                             {QStringLiteral("SSLmode"), QStringLiteral("disable")}};
    // An entry of extra replaces the default with the same key, and a null value removes it:
    // SSLmode with QString() leaves the attribute out. An empty but non-null value is kept as
    // empty.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.value().isNull())
            a.remove(it.key());
        else
            a.insert(it.key(), it.value());
    }
    OdbcSandbox::Shared().addDsn(name, QStringLiteral("PostgreSQL Unicode"), a);
}

// ------------------------------------------------------------------- MariaDB

MariaDbServer::MariaDbServer(const QString &dsnName, bool generalLog)
    : MariaDbServer(dsnName, [generalLog] {
          // A delegating constructor can only pass on an expression, so the options are filled in
          // by a lambda called on the spot.
          Options o;
          o.generalLog = generalLog;
          return o;
      }()) {}

// Either installs a fresh data folder and creates login, database and table after the start, or,
// with joins, starts on an empty folder and receives all of that from the cluster.
MariaDbServer::MariaDbServer(const QString &dsnName, const Options &options)
    : ServerDb(QStringLiteral("ulvane-my"), dsnName) {
    const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")};
    const QString installDb = FindProgram(QStringLiteral("mariadb-install-db"), sbin);
    const QString mariadbd = FindProgram(QStringLiteral("mariadbd"), sbin);
    FindProgram(QStringLiteral("mariadb"));
    const QString data = dir() + QStringLiteral("/data");
    // Its own scratch folder: temporary tables in the shared /tmp were seen to
    // vanish under the bootstrap while other programs ran.
    const QString scratch = dir() + QStringLiteral("/tmp");
    QDir().mkpath(scratch);
    GiveToTestUser(scratch);
    if (options.joins) {
        // The state transfer fills the data folder before anything reads it.
        QDir().mkpath(data);
        GiveToTestUser(data);
        // The accounts come over with the state transfer, so the password has to be the one the
        // cluster already uses.
        password_ = options.password;
    } else {
        // The normal authentication method gives root an empty password, on which every later "-u
        // root" call over the socket relies, whichever system user makes it.
        QStringList installArgs{QStringLiteral("--no-defaults"),
                                QStringLiteral("--datadir=") + data,
                                QStringLiteral("--tmpdir=") + scratch,
                                QStringLiteral("--auth-root-authentication-method=normal"),
                                QStringLiteral("--skip-test-db"),
                                QStringLiteral("--skip-name-resolve")};
        RunOk(installDb, installArgs, {}, osUser_, 300000);
        // An empty password in the options keeps the random one.
        if (!options.password.isEmpty())
            password_ = options.password;
    }
    // --no-defaults must be the first option, or the server does not accept it; it keeps the
    // machine's own configuration files out. With the log flush set to 0 a commit does not wait
    // for the disk, so kill() may cost the latest ones.
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--datadir=") + data,
                     QStringLiteral("--tmpdir=") + scratch,
                     QStringLiteral("--socket=") + socket(),
                     QStringLiteral("--port=") + QString::number(port_),
                     QStringLiteral("--bind-address=127.0.0.1"),
                     QStringLiteral("--pid-file=") + dir() + QStringLiteral("/mysqld.pid"),
                     QStringLiteral("--character-set-server=utf8mb4"),
                     QStringLiteral("--skip-name-resolve"),
                     QStringLiteral("--skip-log-bin"),
                     QStringLiteral("--innodb-flush-log-at-trx-commit=0"),
                     QStringLiteral("--innodb-buffer-pool-size=256M"),
                     QStringLiteral("--max-allowed-packet=64M"),
                     QStringLiteral("--log-error=") + logFile_};
    if (options.generalLog)
        args << QStringLiteral("--general-log=1")
             << QStringLiteral("--general-log-file=") + generalLogFile();
    // Added after the defaults, because the last value wins when an option is given twice.
    args += options.serverArgs;
    startServer(mariadbd, args + options.firstStartArgs);
    // startServer has stored the arguments of the first start as well. They are taken out again,
    // so that start() does not repeat them: a node that once founded a cluster must join it when
    // it comes back.
    args_ = args;
    if (!options.joins) {
        // Calls the client directly, since client() names ulvane as its database and that does not
        // exist before this statement.
        RunOk(QStringLiteral("mariadb"),
              {QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket(),
               QStringLiteral("-u"), QStringLiteral("root")},
              "create database ulvane character set utf8mb4;");
        createLogin(user_, password_);
        resetTable();
    }
    addDsn(dsn_);
}

MariaDbServer::~MariaDbServer() {
    stop();
}

// SIGTERM is the orderly shutdown of this engine; it closes the open connections itself.
void MariaDbServer::stop() {
    stopServer(SIGTERM);
}

// A real login with a query: it fails while the socket is missing or the server does not yet
// answer.
bool MariaDbServer::ready() {
    return Run(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("-S"),
                                           socket(), QStringLiteral("-u"), QStringLiteral("root"),
                                           QStringLiteral("-e"), QStringLiteral("select 1")})
               .exitCode == 0;
}

// Works as root over the socket. The database name comes after the caller's options because it is
// the positional argument.
QByteArray MariaDbServer::client(const QStringList &args, const QByteArray &input) {
    QStringList a{QStringLiteral("--no-defaults"),
                  QStringLiteral("-S"),
                  socket(),
                  QStringLiteral("-u"),
                  QStringLiteral("root"),
                  QStringLiteral("--default-character-set=utf8mb4")};
    a += args;
    a << QStringLiteral("ulvane");
    return RunOk(QStringLiteral("mariadb"), a, input, QString(), 600000);
}

// Uses Run instead of RunOk, so a server that is down gives a null string and no failure. One row
// "name, tab, value" must come back; an empty value is trimmed to a single field and also reads as
// null. The name is a LIKE pattern, in which an underscore matches any character.
QString MariaDbServer::variable(const QString &name) {
    // Status first: a name that is both (none today) reads as its state.
    for (const char *kind : {"status", "variables"}) {
        const ProcResult r =
            Run(QStringLiteral("mariadb"),
                {QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket(),
                 QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("-N"),
                 QStringLiteral("-B"), QStringLiteral("-e"),
                 QStringLiteral("show global %1 like '%2'").arg(QLatin1String(kind), name)});
        const QStringList fields = QString::fromUtf8(r.out).trimmed().split(QLatin1Char('\t'));
        if (r.exitCode == 0 && fields.size() == 2)
            return fields[1];
    }
    return QString();
}

void MariaDbServer::exec(const QString &sql) {
    client({}, sql.toUtf8());
}

std::vector<std::optional<QString>> MariaDbServer::column(const QString &select) {
    // XML output tells NULL from text and keeps every character; the
    // statement runs as given, so the order is the server's own.
    const QByteArray xml = client({QStringLiteral("--xml")}, (select + QLatin1Char(';')).toUtf8());
    std::vector<std::optional<QString>> v;
    QXmlStreamReader r(xml);
    // Set again at each row, so that only the first field of a row is taken and further columns
    // are ignored.
    bool first = true;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (r.name() == QLatin1String("row")) {
            first = true;
        } else if (r.name() == QLatin1String("field") && first) {
            first = false;
            // NULL is marked by this attribute, while an empty string is an element without text
            // and becomes an empty value.
            if (r.attributes().value(QStringLiteral("xsi:nil")) == QLatin1String("true"))
                v.emplace_back(std::nullopt);
            else
                v.emplace_back(r.readElementText());
        }
    }
    // The loop also ends at a parse error, so without this check a cut-off answer would pass as a
    // shorter column.
    if (r.hasError())
        Fail(QStringLiteral("unreadable client output: %1").arg(r.errorString()));
    return v;
}

// The hex form needs no escaping, whatever the server's SQL mode: "hi" becomes convert(X'6869'
// using utf8mb4).
QString MariaDbServer::literal(const QString &text) const {
    if (text.isEmpty())
        return QStringLiteral("''");
    return QStringLiteral("convert(X'%1' using utf8mb4)").arg(ToHex(text));
}

// Ids start over with the new table. pe_name holds at most 50 characters here, whereas the
// PostgreSQL table has no such limit.
void MariaDbServer::resetTable() {
    exec(QStringLiteral("drop table if exists lib_people; drop table if exists lib_people_gone;"
                        "create table lib_people (id int auto_increment primary key, "
                        "pe_name varchar(50), pe_deptment text) character set utf8mb4;"));
}

void MariaDbServer::killSessions() {
    // Leaves out root, which the helpers here log in as, and the server's own threads, listed as
    // "system user".
    const auto ids = column(
        QStringLiteral("select id from information_schema.processlist where user <> 'root' and "
                       "user <> 'system user' and id <> connection_id()"));
    QString sql;
    for (const auto &id : ids)
        if (id)
            sql += QStringLiteral("kill connection %1;").arg(id->toLongLong());
    // A session may end by itself after the list was read, and its kill then fails. -f goes on
    // with the rest, and the exit code is ignored for the same reason.
    if (!sql.isEmpty())
        Run(QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket(), QStringLiteral("-u"),
             QStringLiteral("root"), QStringLiteral("-f")},
            sql.toUtf8());
}

void MariaDbServer::createLogin(const QString &name, const QString &password) {
    // Hex literals keep any character of name and password out of quoting.
    const QString n = literal(name);
    const QString p = literal(password);
    const QString sql =
        QStringLiteral("set @n = %1, @p = %2;"
                       "set @s = concat('create user ', quote(@n), '@''127.0.0.1'' "
                       "identified by ', quote(@p));"
                       "prepare st from @s; execute st; deallocate prepare st;"
                       "set @s = concat('grant all on ulvane.* to ', quote(@n), "
                       "'@''127.0.0.1''');"
                       "prepare st from @s; execute st; deallocate prepare st;"
                       "set @s = concat('grant process, connection admin on *.* to ', "
                       "quote(@n), '@''127.0.0.1''');"
                       "prepare st from @s; execute st; deallocate prepare st;")
            .arg(n, p);
    RunOk(QStringLiteral("mariadb"),
          {QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket(), QStringLiteral("-u"),
           QStringLiteral("root"), QStringLiteral("--default-character-set=utf8mb4")},
          sql.toUtf8());
}

void MariaDbServer::addDsn(const QString &name, const QMap<QString, QString> &extra) {
    QMap<QString, QString> a{{QStringLiteral("Server"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("Port"), QString::number(port_)},
                             {QStringLiteral("Database"), QStringLiteral("ulvane")},
                             {QStringLiteral("Charset"), QStringLiteral("utf8mb4")}};
    // Entries of extra replace or add attributes; unlike in the PostgreSQL version, a null value
    // does not remove a default here.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        a.insert(it.key(), it.value());
    OdbcSandbox::Shared().addDsn(name, QStringLiteral("MariaDB Unicode"), a);
}

} // namespace ulvtest
