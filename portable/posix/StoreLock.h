// The writers' lock on the settings store and a lease its owner may hold,
// both waited for until one deadline.
#pragma once

#include "portable/posix/StorePlace.h"

#include <chrono>
#include <string>

namespace ulv::storefile {

// Anyone who may read the store may also flock it; a save waits this long
// for such a holder, then says so.
constexpr std::chrono::milliseconds LockWait(5000);

using Clock = std::chrono::steady_clock;

std::string LockHeld(const std::string &path);

void LockBy(int fd, const std::string &path, Clock::time_point until);

// Opens the store for writing. Its owner may hold a lease on it: then the
// open fails at once (and asks the holder to let go); tried again until
// `until`, then refused saying who holds it.
int OpenForWrite(const Place &p, Clock::time_point until);

// Whether a write could succeed now: the file (if any) writable and its folder
// open to new entries, as the replacement needs both; cause, where given,
// says why not when an attribute of the folder is why.
bool StoreWritable(Clock::time_point until, std::string *cause = nullptr);

} // namespace ulv::storefile
