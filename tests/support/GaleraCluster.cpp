/*
 * Starts a MariaDB Galera cluster on the loopback address and lets tests watch its nodes. The
 * constructor reserves the ports, builds one address list for the whole cluster, then starts the
 * nodes in turn, each synced before the next begins. Node indexes count from 0, while data source
 * names, node names and failure messages count from 1. The waits poll server status variables
 * every 100 ms until a deadline.
 */
#include "tests/support/GaleraCluster.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <set>

namespace ulvtest {

namespace {

QString GaleraProvider() {
    for (const char *p : {"/usr/lib/galera/libgalera_smm.so", "/usr/lib/libgalera_smm.so",
                          "/usr/lib64/galera-4/libgalera_smm.so"})
        if (QFile::exists(QLatin1String(p)))
            return QLatin1String(p);
    Fail(QStringLiteral("Galera provider not found; install galera-4"));
}

} // namespace

GaleraCluster::GaleraCluster(const QString &dsnPrefix, int nodes) {
    FindProgram(QStringLiteral("rsync"));
    const QString provider = GaleraProvider();
    // Three ports a node besides its client port: group communication,
    // incremental and full state transfer; all apart from one another.
    std::set<quint16> taken;
    // Nothing listens on a port just handed out, so the same number may come back; the set turns
    // down repeats among the ports drawn here.
    const auto port = [&taken] {
        for (;;) {
            const quint16 p = FreeLoopbackPort();
            if (taken.insert(p).second)
                return p;
        }
    };
    std::vector<quint16> group, ist, sst;
    QString address = QStringLiteral("gcomm://");
    for (int i = 0; i < nodes; ++i) {
        group.push_back(port());
        ist.push_back(port());
        sst.push_back(port());
        address += (i ? QStringLiteral(",127.0.0.1:") : QStringLiteral("127.0.0.1:")) +
                   QString::number(group.back());
    }
    for (int i = 0; i < nodes; ++i) {
        MariaDbServer::Options o;
        o.serverArgs = {
            QStringLiteral("--wsrep-on=ON"),
            QStringLiteral("--wsrep-provider=") + provider,
            QStringLiteral("--wsrep-cluster-name=ulvane"),
            QStringLiteral("--wsrep-cluster-address=") + address,
            QStringLiteral("--wsrep-node-name=node%1").arg(i + 1),
            QStringLiteral("--wsrep-node-address=127.0.0.1:%1").arg(group[size_t(i)]),
            QStringLiteral("--wsrep-provider-options=gmcast.listen_addr=tcp://127.0.0.1:%1;"
                           "ist.recv_addr=127.0.0.1:%2;gcache.size=64M")
                .arg(group[size_t(i)])
                .arg(ist[size_t(i)]),
            QStringLiteral("--wsrep-sst-method=rsync"),
            QStringLiteral("--wsrep-sst-receive-address=127.0.0.1:%1").arg(sst[size_t(i)]),
            QStringLiteral("--binlog-format=ROW"),
            QStringLiteral("--default-storage-engine=InnoDB"),
            QStringLiteral("--innodb-autoinc-lock-mode=2"),
        };
        // Only the first node founds the cluster; with this argument a later one would form a
        // cluster of its own instead of joining.
        if (i == 0) {
            o.firstStartArgs = {QStringLiteral("--wsrep-new-cluster")};
        } else {
            o.joins = true;
            // The state transfer replaces a joiner's data with the donor's, accounts included, so
            // the first node's password applies there too.
            o.password = nodes_.front()->password();
        }
        nodes_.push_back(std::make_unique<MariaDbServer>(dsnPrefix + QString::number(i + 1), o));
        // Needs the node already in nodes_, and gives the next joiner a synced donor.
        waitSynced(i);
    }
}

GaleraCluster::~GaleraCluster() {
    // The joiners first, so that the first node does not wait on them.
    while (!nodes_.empty())
        nodes_.pop_back();
}

QString GaleraCluster::status(int i) {
    // A stopped node cannot be queried; it reads as an empty status, so waitStatus with an empty
    // `want` waits for a node to stop.
    if (!node(i).running())
        return QString();
    return node(i).variable(QStringLiteral("wsrep_cluster_status"));
}

void GaleraCluster::waitStatus(int i, const QString &want, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QString seen;
    // Status is read before the clock is checked, so even a timeout of 0 gets one look.
    while ((seen = status(i)) != want) {
        if (t.elapsed() > timeoutMs)
            Fail(QStringLiteral("node %1 is %2, not %3, after %4 s")
                     .arg(i + 1)
                     .arg(seen, want)
                     .arg(timeoutMs / 1000));
        QThread::msleep(100);
    }
}

void GaleraCluster::waitSynced(int i, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        // A server that died will never sync, so this fails at once with the last 3000 bytes of
        // its log rather than waiting for the deadline.
        if (!node(i).running())
            Fail(QStringLiteral("node %1 stopped while joining:\n%2")
                     .arg(i + 1)
                     .arg(QString::fromUtf8(node(i).serverLog().right(3000))));
        if (node(i).variable(QStringLiteral("wsrep_local_state_comment")) ==
            QLatin1String("Synced"))
            return;
        if (t.elapsed() > timeoutMs)
            Fail(QStringLiteral("node %1 not synced after %2 s:\n%3")
                     .arg(i + 1)
                     .arg(timeoutMs / 1000)
                     .arg(QString::fromUtf8(node(i).serverLog().right(3000))));
        QThread::msleep(100);
    }
}

void GaleraCluster::rejoin(int i) {
    node(i).start();
    waitSynced(i);
}

std::vector<std::optional<QString>> GaleraCluster::column(int i, const QString &select) {
    // Makes the select wait until this node has applied the write sets already replicated in the
    // cluster; without it a read could miss a row just committed on another node. Both statements
    // travel in one string because the setting holds only for its session.
    return node(i).column(QStringLiteral("set session wsrep_sync_wait = 1; ") + select);
}

} // namespace ulvtest
