// What the benchmark programs share: the spread of the ratios within pairs,
// and the table of many distinct department names they measure with.
#pragma once

#include "tests/support/SqliteDb.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ulvbench {

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Spread {
    double min, median, max;
};

inline Spread Of(const std::vector<double> &v) {
    return {*std::min_element(v.begin(), v.end()), Median(v),
            *std::max_element(v.begin(), v.end())};
}

// A field of /proc/<process>/status in kB ("self" for this process); -1
// when the field is not there.
inline long StatusKb(const std::string &process, const char *field) {
    std::ifstream in("/proc/" + process + "/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return -1;
}

// `count` distinct names of 12 characters, one row each: one of eight
// five-character words and seven digits. Returns the names' UTF-16 size.
inline qint64 FillNames(ulvtest::SqliteDb &db, int count) {
    db.exec(QStringLiteral(
                "begin; insert into lib_people (pe_name, pe_deptment) with recursive c(x) as "
                "(select 0 union all select x + 1 from c where x < %1 - 1) select 'p' || x, "
                "substr('图书馆分馆信息技术部财务管理处档案资料室教务管理处学生工作部国际交流处"
                "后勤保障部', 1 + 5 * (x % 8), 5) || printf('%07d', x) from c; "
                "create index ix_dept on lib_people (pe_deptment); commit;")
                .arg(count));
    return qint64(count) * 12 * 2;
}

} // namespace ulvbench
