#include "Startup.h"

#include "common/unGlobal.h"
#include "data/dmLibData.h"
#include "db/Database.h"
#include "forms/frmDbPara.h"
#include "forms/frmFlash.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "portable/Diagnostics.h"
#include "portable/Registry.h"

#include <exception>

namespace ulv {

namespace {

// The operator gets the parameters window and no message; whoever starts
// the program from a terminal (or watches the debugger output on Windows)
// learns why. The texts carry no password: the engine's lines have it
// masked, and neither the store's nor the checks' messages quote it.
void LogFailedStart() noexcept {
    try {
        std::string why;
        try {
            throw;
        } catch (const EStoredLoginError &e) {
            // Its message may quote a character of the stored value, which
            // may be a password stored in the clear by mistake: the value is
            // named instead, and the store that holds it.
            const std::string value = e.ValueName();
            const std::string store = TRegistry::StorePath();
            why = "设置存储 " + store + " 中 " + SettingsKey + " 下的 " + value +
                  (e.NotDigits() ? " 值不是登录值的数字形式，无法解码"
                                 : " 值解码后不是代码页936（GBK）文本") +
                  "，请在连接参数窗口中重新设置 (the " + value + " value under " + SettingsKey +
                  " in the settings store " + store +
                  (e.NotDigits() ? " is not in the digit form of a login and cannot be decoded"
                                 : " does not decode to code page 936 text") +
                  "; set it again in the connection parameters window)";
        } catch (const std::exception &e) {
            why = TApplication::ReportText(e).toStdString();
        } catch (...) {
            why = "未知错误.";
        }
        // A store the user may not read looks like one without the key: the
        // built-in defaults were tried, which the reason alone would not say.
        bool keyFound = true;
        try {
            ConnSettings ignored;
            keyFound = ReadConnSettings(ignored);
        } catch (...) {
            // The store's own refusal is the reason already.
        }
        if (!keyFound)
            why += std::string(" (未找到设置键 ") + SettingsKey +
                   "，或无权读取，已使用内置的默认连接参数; the settings key was not found or "
                   "may not be read: the built-in defaults were used)";
        WriteDiagnosticLine("ulvane: 连接失败，显示连接参数窗口 (connection failed, showing the "
                            "connection parameters window): " +
                            why);
    } catch (...) {
        // The parameters window comes up whatever happens to the line.
    }
}

} // namespace

TLibDM *LibDM = nullptr;
TUlvaneMain *UlvaneMain = nullptr;
TDbPara *DbPara = nullptr;

const char *const ApplicationTitle = "修改“闵昶雯”问题";

void Startup(TApplication &app) {
    ConnStatus.clear();
    app.Initialize();
    app.SetTitle(QString::fromUtf8(ApplicationTitle));
    MakeSplash = [] { return std::unique_ptr<QObject>(ShowFlash()); };
    // A deployment that lacks Qt's ODBC driver says so, naming the file,
    // rather than sending the administrator to the database.
    try {
        RequireOdbcDriver();
    } catch (...) {
        app.HandleException();
    }
    try {
        app.CreateForm(LibDM);
        if (ConnStatus == ConnectedStatus)
            app.CreateForm(UlvaneMain);
        else
            app.CreateForm(DbPara);
    } catch (...) {
        // A failed connection is no error to report: the parameters window
        // is the answer to it.
        LogFailedStart();
        app.CreateForm(DbPara);
    }
}

} // namespace ulv
