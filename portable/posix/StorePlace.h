// Where the settings store is: its path walked without following anyone
// else's links, and a store file that has a second name refused.
#pragma once

#include "portable/posix/StoreIo.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace ulv::storefile {

// Where a write goes: a folder, reached without following any symbolic link
// but root's and the writer's, held open so that nobody can swap a folder on
// the way for another while the save goes on, and a name in it.
struct Place {
    std::shared_ptr<Fd> dir;
    std::string folder; // as reached, for messages; "" is the working folder
    std::string name;
    std::optional<struct stat> old; // the file found there, if any
    std::string acl;                // its access list, where it is kept
    std::string Path() const { return folder + name; }
    std::string Folder() const {
        return folder.empty()       ? "."
               : folder.size() == 1 ? folder
                                    : folder.substr(0, folder.size() - 1);
    }
};

// Walks the store path one name at a time. A symbolic link anywhere on it is
// followed only when root or the writer owns it: anyone else's could send
// the save into a folder only root may write.
Place ResolvePlace();

// A store file with a second name may be someone else's file linked into
// place (a file only root may read, say): neither read into the new store
// nor given the login. Only the writer's own file, where nobody else can
// have made the second name, goes on.
void RefuseForeignSecondName(const Place &p, const struct stat &st);

} // namespace ulv::storefile
