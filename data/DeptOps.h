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
// name exactly as passed; one statement, both names bound.
void UpdateDept(TQuery &qrTmp, const QString &oldName, const QString &newName);

} // namespace ulv
