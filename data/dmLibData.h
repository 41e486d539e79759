// The connection module: holds the one connection LibDB and opens it as
// part of its own creation, with the splash window up meanwhile.
#pragma once

#include "db/Database.h"

#include <QObject>

#include <functional>
#include <memory>

namespace ulv {

// Makes the splash and puts it on the screen; the module holds what it
// returns while the connection opens and destroys it to take it down. The
// start says what it is (the splash window), so that this layer names no
// window; left empty, the connection opens without one.
using SplashFactory = std::function<std::unique_ptr<QObject>()>;
extern SplashFactory MakeSplash;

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
    std::unique_ptr<QObject> Flash;
};

} // namespace ulv
