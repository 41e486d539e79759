// A Galera cluster of MariaDB nodes for one test program, all on loopback:
// the first node starts a new cluster, the others join it by state transfer
// (rsync). Each node is a MariaDbServer with its own folder, ports and data
// source; they run as the test user and end with the object.
#pragma once

#include "tests/support/ServerDb.h"

#include <memory>
#include <vector>

namespace ulvtest {

class GaleraCluster {
public:
    // Data sources dsnPrefix + "1" .. + "N", one per node.
    explicit GaleraCluster(const QString &dsnPrefix, int nodes = 3);
    ~GaleraCluster();
    GaleraCluster(const GaleraCluster &) = delete;
    GaleraCluster &operator=(const GaleraCluster &) = delete;

    int size() const { return int(nodes_.size()); }
    MariaDbServer &node(int i) { return *nodes_.at(size_t(i)); }

    // Waits until the node says it is in step with its cluster.
    void waitSynced(int i, int timeoutMs = 90000);
    // Starts a stopped or killed node again; it joins the running nodes by
    // state transfer and is synced on return.
    void rejoin(int i);
    // "Primary" or "non-Primary" (wsrep_cluster_status); empty when down.
    QString status(int i);
    // Waits for the node's status to become `want`.
    void waitStatus(int i, const QString &want, int timeoutMs = 60000);

    // One SELECT's column on a node, read once the node has applied every
    // write the cluster had committed when it was asked (wsrep_sync_wait).
    std::vector<std::optional<QString>> column(int i, const QString &select);

private:
    std::vector<std::unique_ptr<MariaDbServer>> nodes_;
};

} // namespace ulvtest
