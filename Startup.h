// The program's start: connect, then create the one main window.
#pragma once

namespace ulv {

class TApplication;
class TLibDM;
class TUlvaneMain;
class TDbPara;

extern TLibDM *LibDM;
extern TUlvaneMain *UlvaneMain;
extern TDbPara *DbPara;

extern const char *const ApplicationTitle; // "修改“闵昶雯”问题"

// Everything before the message loop: status, Initialize, title, the
// connection module and the window its outcome calls for.
void Startup(TApplication &app);

} // namespace ulv
