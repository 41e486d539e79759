#include "Startup.h"

#include "common/unGlobal.h"
#include "data/dmLibData.h"
#include "forms/frmDbPara.h"
#include "forms/frmFlash.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"

namespace ulv {

TLibDM *LibDM = nullptr;
TUlvaneMain *UlvaneMain = nullptr;
TDbPara *DbPara = nullptr;

const char *const ApplicationTitle = "修改“闵昶雯”问题";

void Startup(TApplication &app) {
    ConnStatus.clear();
    app.Initialize();
    app.SetTitle(QString::fromUtf8(ApplicationTitle));
    MakeSplash = [] { return std::unique_ptr<QObject>(ShowFlash()); };
    try {
        app.CreateForm(LibDM);
        if (ConnStatus == ConnectedStatus)
            app.CreateForm(UlvaneMain);
        else
            app.CreateForm(DbPara);
    } catch (...) {
        // A failed connection is no error to report: the parameters window
        // is the answer to it.
        app.CreateForm(DbPara);
    }
}

} // namespace ulv
