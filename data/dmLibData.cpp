/*
 * Opens the connection from inside the constructor: defaults go in first, then Open runs the
 * before hook, which may replace the login and puts up the splash, and on success the after hook,
 * which takes it down.
 */
#include "data/dmLibData.h"

#include "common/unGlobal.h"

namespace ulv {

SplashFactory MakeSplash;

TLibDM::TLibDM() {
    setObjectName(QStringLiteral("LibDM"));
    LibDB.DatabaseName = LibDBName;
    LibDB.AliasName = QStringLiteral(ULVANE_DEFAULT_ALIAS);
    LibDB.SetLogin(QStringLiteral(ULVANE_DEFAULT_USER), QStringLiteral(ULVANE_DEFAULT_PASSWORD));
    LibDB.BeforeConnect = [this](TDatabase *db) { LibDBBeforeConnect(db); };
    LibDB.AfterConnect = [this](TDatabase *db) { LibDBAfterConnect(db); };
    // The design is in place; now the connection opens.
    try {
        LibDB.Open();
    } catch (...) {
        // A failed open skips LibDBAfterConnect, and a throwing constructor never runs ~TLibDM, so
        // the splash comes down here.
        Flash.reset();
        throw;
    }
}

TLibDM::~TLibDM() {
    Flash.reset();
}

void TLibDM::LibDBBeforeConnect(TDatabase * /*sender*/) {
    // The stored login replaces the default wholly.
    ConnSettings stored;
    if (ReadConnSettings(stored)) {
        // Still counts for this open, since Open reads AliasName and Params after this hook
        // returns.
        LibDB.AliasName = QString::fromStdString(stored.alias);
        LibDB.SetLogin(QString::fromStdString(stored.userName),
                       QString::fromStdString(stored.password));
    }

    ConnStatus = ConnectingStatus;
    if (MakeSplash)
        Flash = MakeSplash();
}

void TLibDM::LibDBAfterConnect(TDatabase * /*sender*/) {
    Flash.reset();
    ConnStatus = ConnectedStatus;
}

} // namespace ulv
