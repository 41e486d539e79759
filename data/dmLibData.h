// The connection module: holds the one connection LibDB and opens it as
// part of its own creation, with the splash window up meanwhile.
#pragma once

#include "db/Database.h"

#include <QObject>

#include <memory>

namespace ulv {

class TFlash;

class TLibDM : public QObject {
    Q_OBJECT
public:
    // Raises when the settings cannot be read or the open fails; the half
    // made module is then gone with the splash window and LibDB.
    TLibDM();
    ~TLibDM() override;

    TDatabase LibDB;

    void LibDBBeforeConnect(TDatabase *sender);
    void LibDBAfterConnect(TDatabase *sender);

private:
    // The splash window while it is up. Declared after LibDB so that it is
    // destroyed first.
    std::unique_ptr<TFlash> Flash;
};

} // namespace ulv
