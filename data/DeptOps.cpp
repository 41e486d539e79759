#include "data/DeptOps.h"

#include "db/DbError.h"
#include "db/QtText.h"

#include <string>
#include <vector>

namespace ulv {

void ListDeptNames(TQuery &qrTmp, const std::function<void(const QString &)> &onName) {
    qrTmp.SetSql(QStringLiteral(
        "select pe_deptment from lib_people group by pe_deptment order by pe_deptment"));
    qrTmp.Open();
    while (!qrTmp.Eof()) {
        onName(qrTmp.FieldAsString(QStringLiteral("pe_deptment")));
        qrTmp.Next();
    }
    qrTmp.Close();
}

// Without a full stop of their own, as the program's other messages: the
// error report adds it.
const char *const RenameMayHaveRun =
    "改名语句执行时与数据库的连接中断了：改名可能已经生效，也可能没有生效；"
    "请重新启动本程序，重新载入的名称列表会显示是哪一种";
const char *const RenameNotRun = "与数据库的连接已经中断，这次改名没有执行；请重新启动本程序";
const char *const RenameNotRunEarlier =
    "这次改名没有执行：与数据库的连接此前已经中断，请重新启动本程序";

void UpdateDept(TQuery &qrTmp, const QString &oldName, const QString &newName) {
    const QString newTrimmed = TrimQ(newName);
    qrTmp.SetSql(QStringLiteral("update lib_people set pe_deptment = ? where pe_deptment = ?"));
    qrTmp.SetParam(0, newTrimmed);
    qrTmp.SetParam(1, oldName);
    try {
        qrTmp.ExecSQL();
    } catch (const EConnectionLost &e) {
        // The engine's text tells of the loss only: what became of the
        // rename, and what the next click does, is said here.
        std::vector<std::string> lines = e.Errors();
        if (e.Executing())
            lines.push_back(RenameMayHaveRun);
        else if (!e.Earlier())
            lines.push_back(RenameNotRun);
        if (e.Earlier())
            lines.push_back(RenameNotRunEarlier);
        throw EDBEngineError(std::move(lines));
    }
    qrTmp.Close();
}

} // namespace ulv
