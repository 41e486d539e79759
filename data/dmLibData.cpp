#include "data/dmLibData.h"

#include "common/unGlobal.h"

namespace ulv {

SplashFactory MakeSplash;

TLibDM::TLibDM() {
    setObjectName(QStringLiteral("LibDM"));
    LibDB.DatabaseName = LibDBName;
    LibDB.AliasName = QStringLiteral(ULVANE_DEFAULT_ALIAS);
    LibDB.Params = QStringList{QStringLiteral("USER NAME=" ULVANE_DEFAULT_USER),
                               QStringLiteral("PASSWORD=" ULVANE_DEFAULT_PASSWORD)};
    LibDB.BeforeConnect = [this](TDatabase *db) { LibDBBeforeConnect(db); };
    LibDB.AfterConnect = [this](TDatabase *db) { LibDBAfterConnect(db); };
    // The design is in place; now the connection opens.
    try {
        LibDB.Open();
    } catch (...) {
        Flash.reset();
        throw;
    }
}

TLibDM::~TLibDM() {
    Flash.reset();
}

void TLibDM::LibDBBeforeConnect(TDatabase * /*sender*/) {
    ConnSettingsSink sink;
    sink.alias = [this](const std::string &v) {
        LibDB.AliasName = QString::fromStdString(v);
        LibDB.Params.clear(); // the stored login replaces the default wholly
    };
    sink.userName = [this](const std::string &v) {
        LibDB.Params << QStringLiteral("USER NAME=") + QString::fromStdString(v);
    };
    sink.password = [this](const std::string &v) {
        LibDB.Params << QStringLiteral("PASSWORD=") + QString::fromStdString(v);
    };
    ReadConnSettings(sink);

    ConnStatus = ConnectingStatus;
    if (MakeSplash)
        Flash = MakeSplash();
}

void TLibDM::LibDBAfterConnect(TDatabase * /*sender*/) {
    Flash.reset();
    ConnStatus = ConnectedStatus;
}

} // namespace ulv
