#!/usr/bin/env bash
# Makes a private demo: a SQLite library register, an odbc.ini with the data
# source LibODBC on Debian's SQLite3 ODBC driver, and a settings store.
# Usage: demo-db.sh DIR   (creates DIR/lib.db, DIR/odbc.ini, DIR/hklm.reg)
set -euo pipefail
dir=${1:?usage: demo-db.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

driver=$(odbcinst -q -d -n SQLite3 2>/dev/null | sed -n 's/^Driver=//p' | head -n1)
for cand in "$driver" /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so \
            /usr/lib/"$(uname -m)"-linux-gnu/odbc/libsqlite3odbc.so; do
    [ -n "$cand" ] || continue
    case $cand in /*) ;; *) cand=$(dirname /usr/lib/"$(uname -m)"-linux-gnu/odbc/x)/$cand ;; esac
    if [ -f "$cand" ]; then driver=$cand; break; fi
done
[ -f "$driver" ] || { echo "demo-db: SQLite3 ODBC driver not found (package libsqliteodbc)" >&2; exit 1; }

if [ ! -f "$dir/lib.db" ]; then
    tmp=$dir/lib.db.tmp
    rm -f "$tmp"
    {
        echo "BEGIN;"
        echo "CREATE TABLE lib_people (pe_id INTEGER PRIMARY KEY, pe_name TEXT NOT NULL, pe_deptment TEXT);"
        echo "CREATE INDEX ix_people_dept ON lib_people(pe_deptment);"
        depts=("计算机学院" "外国语学院" "图书馆" "图书馆采编部" "数学与统计学院" "物理学院"
               "化学化工学院" "经济管理学院" "  后勤服务中心  " "校办" "校长办公室" "艺术学院"
               "O'Brien: 国际交流中心" "研究生院：学位办" "历史文化学院" "机电工程学院" "")
        surnames=(王 李 张 刘 陈 杨 赵 黄 周 吴 徐 孙 胡 朱 高 林 何 郭 马 罗)
        given=(伟 芳 娜 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀英 霞 平 刚 桂英)
        n=0
        for i in $(seq 1 320); do
            name="${surnames[$((i % ${#surnames[@]}))]}${given[$(((i * 7) % ${#given[@]}))]}"
            if [ $((i % 23)) -eq 0 ]; then
                dept="NULL"
            else
                d=${depts[$(((i * 13) % ${#depts[@]}))]}
                dept="'${d//\'/\'\'}'"
            fi
            echo "INSERT INTO lib_people (pe_name, pe_deptment) VALUES ('$name', $dept);"
            n=$((n + 1))
        done
        echo "COMMIT;"
    } | sqlite3 "$tmp"
    mv "$tmp" "$dir/lib.db"
fi

cat > "$dir/odbc.ini" <<INI
[LibODBC]
Description = Library register (demo)
Driver      = $driver
Database    = $dir/lib.db
Timeout     = 5000
StepAPI     = 1
INI

if [ ! -f "$dir/hklm.reg" ]; then
    # USERNAME is "sa" in digit form; the demo database needs no password.
    umask 027
    cat > "$dir/hklm.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Brenquist]

[HKEY_LOCAL_MACHINE\SOFTWARE\Brenquist\Lib]
"ODBCNAME"="LibODBC"
"USERNAME"="68586756"
"PASSWORD"=""
REG
fi
echo "demo: $dir/lib.db, ODBCINI=$dir/odbc.ini, ULVANE_HKLM=$dir/hklm.reg"
