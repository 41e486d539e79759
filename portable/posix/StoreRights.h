// The rights of a new settings store file: owner group, mode and access list
// set before the login goes in, and a folder's attributes that refuse a change.
#pragma once

#include "portable/posix/StorePlace.h"

#include <string>

namespace ulv::storefile {

// The access list of the store being replaced, where the new file keeps it.
std::string OldAcl(int fd, const Place &p);

// Sets owner group, mode and access list of a fresh, still empty file to
// what the save means before a byte of the login goes in: a setgid folder
// hands new files its group, a default access list its entries. Refuses,
// saying why, where that cannot be made so.
void SetRights(int fd, const Place &p, const std::string &temp);

// Why a change of the folder was refused where an attribute of the folder
// refuses it; empty otherwise.
std::string FolderAttribute(const Place &p, int err);

} // namespace ulv::storefile
