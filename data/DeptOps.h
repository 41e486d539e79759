// The two operations on the department names of lib_people.
#pragma once

#include "db/TQuery.h"

#include <QString>

#include <functional>

namespace ulv {

// Hands over each distinct pe_deptment in stored form, in result order
// ('' for NULL). Names handed over before a failure stay with the caller.
void ListDeptNames(TQuery &qrTmp, const std::function<void(const QString &)> &onName);

// Sets pe_deptment to the trimmed new name in every row holding the old
// name exactly as passed; one statement, both names bound. Where the
// connection is lost, the engine's text of the loss is followed by one of
// the lines below: whether the rename may have run, or did not.
void UpdateDept(TQuery &qrTmp, const QString &oldName, const QString &newName);

// Lost while the statement ran: committed or not, the server alone knows.
extern const char *const RenameMayHaveRun;
// Lost before it could run.
extern const char *const RenameNotRun;
// Lost in an earlier statement; after the lines of that loss.
extern const char *const RenameNotRunEarlier;

} // namespace ulv
