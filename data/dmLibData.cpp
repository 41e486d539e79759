#include "data/dmLibData.h"

#include "common/unGlobal.h"
#include "forms/frmFlash.h"

namespace ulv {

TFlash *Flash = nullptr;

TLibDM::TLibDM() {
    setObjectName(QStringLiteral("LibDM"));
    LibDB.DatabaseName = QStringLiteral("LibDB");
    LibDB.AliasName = QStringLiteral(ULVANE_DEFAULT_ALIAS);
    LibDB.Params = QStringList{QStringLiteral("USER NAME=" ULVANE_DEFAULT_USER),
                               QStringLiteral("PASSWORD=" ULVANE_DEFAULT_PASSWORD)};
    LibDB.LoginPrompt = false;
    LibDB.BeforeConnect = [this](TDatabase *db) { LibDBBeforeConnect(db); };
    LibDB.AfterConnect = [this](TDatabase *db) { LibDBAfterConnect(db); };
    // The design is in place; now the connection opens.
    try {
        LibDB.Open();
    } catch (...) {
        flash_.reset();
        Flash = nullptr;
        throw;
    }
}

TLibDM::~TLibDM() {
    flash_.reset();
    Flash = nullptr;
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
    flash_ = std::make_unique<TFlash>();
    Flash = flash_.get();
    Flash->show();
    Flash->Refresh();
}

void TLibDM::LibDBAfterConnect(TDatabase * /*sender*/) {
    flash_.reset();
    Flash = nullptr;
    ConnStatus = ConnectedStatus;
}

} // namespace ulv
