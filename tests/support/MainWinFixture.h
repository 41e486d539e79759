// Shared pieces of the rename window tests: the application object, a
// SQLite lib_people reached as LibDB, and small drivers for the controls.
#pragma once

#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "tests/support/SqliteDb.h"

#include <QStringList>

#include <memory>

namespace ulvtest {

// "<NULL>" stands for a NULL department in the tables of cases.
inline const QString Null = QStringLiteral("<NULL>");

std::vector<std::optional<QString>> ToDepts(const QStringList &rows);
QStringList FromDepts(const std::vector<std::optional<QString>> &depts);
QStringList Items(const ulv::TComboBox *combo);

class MainWinFixture {
public:
    MainWinFixture();
    ~MainWinFixture();
    ulvtest::SqliteDb &db() { return *db_; }
    void load(const QStringList &rows);
    QStringList rows(); // pe_deptment of every row, in id order
    // Creates and shows the window; false when it never became exposed.
    bool open();
    ulv::TUlvaneMain *win() { return win_.get(); }
    void closeWindow() { win_.reset(); }

private:
    std::unique_ptr<ulv::TApplication> app_;
    std::unique_ptr<ulvtest::SqliteDb> db_;
    std::unique_ptr<ulv::TUlvaneMain> win_;
};

} // namespace ulvtest
