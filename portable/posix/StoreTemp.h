// The new settings store written beside the old one under a temporary name,
// put in place whole, and what dead writers left behind removed.
#pragma once

#include "portable/posix/StorePlace.h"

#include <memory>
#include <string>
#include <sys/stat.h>

namespace ulv::storefile {

// A new file beside the store, open, removed again unless it is kept.
class Temp {
public:
    Temp(const Place &p, std::string name, int fd) : p_(p), name_(std::move(name)), fd_(fd) {}
    ~Temp() { Discard(); }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
    const std::string &Name() const { return name_; }
    // In place under another name now, or removed.
    void Kept() { name_.clear(); }

    // The failure err, its cause, and the file removed; where it cannot be
    // removed it is emptied of the login and the message names it.
    WriteFailure Failed(int err, std::string why = {});

private:
    // Empty once the file is gone; else what is left and why.
    std::string Discard();

    const Place &p_;
    std::string name_;
    Fd fd_;
};

// Writes content to a new file beside the target; the caller renames or
// links it into place and then calls Kept.
std::unique_ptr<Temp> WriteTemp(const Place &p, const std::string &content);

// Temporary files of writers that died before their rename hold the login
// in full. Only the holder of the lock on the current file writes one, so
// under that lock any of ours that exist are stale: ours by their name, a
// regular file of our own with no other link, or whose other name is the
// store itself (a writer killed between linking a new store into place and
// removing the temporary name). Anything else stays.
void RemoveStaleTemps(const Place &p, const struct stat &store);

// Best effort: the new file is in place by now, and reporting the save as
// failed would tell the operator something untrue.
void SyncFolder(const Place &p) noexcept;

// Puts a new store with text in place where there is none yet; false when
// another writer created one meanwhile.
bool CreateStore(const Place &p, const std::string &text);

} // namespace ulv::storefile
