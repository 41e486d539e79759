// Memory the process no longer uses, handed back to the system.
#pragma once

namespace ulv {

// After a large transient use (a driver that holds a whole result set, say),
// so that what the process keeps resident is what it still holds.
void ReturnFreedMemory();

} // namespace ulv
