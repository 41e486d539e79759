// PostgreSQL and MariaDB servers started for one test program: a private
// data folder, loopback only on a free port, run as the unprivileged test
// user, stopped and removed in the destructor. Checks go through the
// engine's command-line client, not through ODBC.
#pragma once

#include "tests/support/TestDb.h"

#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace ulvtest {

class ServerDb : public TestDb {
public:
    ~ServerDb() override;

    QString dsn() const override { return dsn_; }
    QString user() const override { return user_; }
    QString password() const override { return password_; }
    quint16 port() const { return port_; }
    QString dir() const { return dir_.path(); }

    // Ends every session of the login user (a lost connection for the client).
    virtual void killSessions() = 0;
    // Creates a login role/user with this password and every right on the
    // test database; the password may hold any characters.
    virtual void createLogin(const QString &name, const QString &password) = 0;
    // Registers another data source on this server, e.g. with other options.
    virtual void addDsn(const QString &name, const QMap<QString, QString> &extra = {}) = 0;

    // Everything the server wrote to its log so far.
    QByteArray serverLog() const;

    // Ends the server process the way its admin would; sessions end with it.
    virtual void stop() = 0;
    // After stop: the same server again, on its folder and port, ready.
    void start();
    bool running() const;
    // SIGKILL for the server and every process it started, as when its
    // machine fails: no shutdown, no goodbye to clients or peers.
    void kill();
    // The signals of kill() alone, safe from any thread; kill() then waits.
    void sendKill();

protected:
    ServerDb(const QString &tempPrefix, QString dsnName);
    // Starts the server process and waits until it takes connections.
    void startServer(const QString &program, const QStringList &args);
    void stopServer(int signal);
    // Whether the server takes connections now.
    virtual bool ready() = 0;

    QTemporaryDir dir_;
    QString dsn_;
    QString user_ = QStringLiteral("ulvane");
    QString password_;
    QString osUser_;
    quint16 port_ = 0;
    std::unique_ptr<QProcess> server_;
    QString program_;
    QStringList args_;
    QString logFile_;
};

class PostgresServer : public ServerDb {
public:
    struct Options {
        bool logStatements = false; // log_statement=all, with bound values
        // A primary that streams to standbys: wal_level=replica, and
        // replication connections by the owner over loopback without a
        // password (pg_basebackup runs as the test itself).
        bool replication = false;
        // A hot standby of this primary, made by pg_basebackup -R: it holds
        // the primary's database and login and follows it.
        const PostgresServer *standbyOf = nullptr;
    };
    explicit PostgresServer(const QString &dsnName = QStringLiteral("LibODBC"),
                            Options options = Options{false, false, nullptr});
    ~PostgresServer() override;

    QString engine() const override { return QStringLiteral("PostgreSQL"); }
    void exec(const QString &sql) override;
    std::vector<std::optional<QString>> column(const QString &select) override;
    QString literal(const QString &text) const override;
    void resetTable() override;
    void killSessions() override;
    void createLogin(const QString &name, const QString &password) override;
    // A null value in `extra` drops that attribute (e.g. Servername beside
    // a host list in pqopt).
    void addDsn(const QString &name, const QMap<QString, QString> &extra = {}) override;
    void stop() override; // fast shutdown
    // A standby becomes a primary (pg_ctl promote) and takes writes.
    void promote();

    // psql as the database owner over the private socket folder.
    QByteArray psql(const QStringList &args, const QByteArray &input = {});
    QString binDir() const { return bin_; }
    QString socketDir() const { return dir() + QStringLiteral("/sock"); }

private:
    bool ready() override;
    QString bin_;
};

class MariaDbServer : public ServerDb {
public:
    explicit MariaDbServer(const QString &dsnName = QStringLiteral("LibODBC"),
                           bool generalLog = false);
    struct Options {
        bool generalLog = false;
        QStringList serverArgs; // more options for the server, e.g. a cluster's
        // Only for the first start (e.g. --wsrep-new-cluster).
        QStringList firstStartArgs;
        // A node that receives everything by its cluster's state transfer:
        // no database, login or table of its own; it takes this password,
        // the one of the cluster's first node.
        bool joins = false;
        QString password;
    };
    MariaDbServer(const QString &dsnName, const Options &options);
    ~MariaDbServer() override;

    QString engine() const override { return QStringLiteral("MariaDB"); }
    void exec(const QString &sql) override;
    std::vector<std::optional<QString>> column(const QString &select) override;
    QString literal(const QString &text) const override;
    void resetTable() override;
    void killSessions() override;
    void createLogin(const QString &name, const QString &password) override;
    void addDsn(const QString &name, const QMap<QString, QString> &extra = {}) override;
    void stop() override;

    // The mariadb client as root over the private socket.
    QByteArray client(const QStringList &args, const QByteArray &input = {});
    // A global status or system variable ("wsrep_local_state_comment"),
    // empty when the server does not answer.
    QString variable(const QString &name);
    QString socket() const { return dir() + QStringLiteral("/mysqld.sock"); }
    QString generalLogFile() const { return dir() + QStringLiteral("/general.log"); }

private:
    bool ready() override;
};

} // namespace ulvtest
