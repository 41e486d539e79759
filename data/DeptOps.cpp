#include "data/DeptOps.h"

#include "db/QtText.h"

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

void UpdateDept(TQuery &qrTmp, const QString &oldName, const QString &newName) {
    const QString newTrimmed = TrimQ(newName);
    qrTmp.SetSql(QStringLiteral("update lib_people set pe_deptment = ? where pe_deptment = ?"));
    qrTmp.SetParam(0, newTrimmed);
    qrTmp.SetParam(1, oldName);
    qrTmp.ExecSQL();
    qrTmp.Close();
}

} // namespace ulv
