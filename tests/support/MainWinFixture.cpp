/*
 * Holds one application, one SQLite database reached through the Qt connection LibDB, and one main
 * window for the rename tests. A case calls load to rebuild the table, then open to show a fresh
 * window on it, and reads the result back with rows. NULL travels as the Null marker on both ways.
 */
#include "tests/support/MainWinFixture.h"

#include "Startup.h"

#include <QTest>

namespace ulvtest {

std::vector<std::optional<QString>> ToDepts(const QStringList &rows) {
    std::vector<std::optional<QString>> out;
    for (const QString &r : rows)
        out.push_back(r == Null ? std::nullopt : std::optional<QString>(r));
    return out;
}

QStringList FromDepts(const std::vector<std::optional<QString>> &depts) {
    QStringList out;
    for (const auto &d : depts)
        out << (d ? *d : Null);
    return out;
}

QStringList Items(const ulv::TComboBox *combo) {
    QStringList out;
    for (int i = 0; i < combo->Count(); ++i)
        out << combo->Item(i);
    return out;
}

MainWinFixture::MainWinFixture() {
    app_ = std::make_unique<ulv::TApplication>();
    app_->Initialize();
    app_->SetTitle(QString::fromUtf8(ulv::ApplicationTitle));
    db_ = std::make_unique<ulvtest::SqliteDb>();
    db_->openQt(QStringLiteral("LibDB"));
}

MainWinFixture::~MainWinFixture() {
    // Reverse order of creation: the window goes before its connection, the connection before its
    // database, and the application last.
    win_.reset();
    ulvtest::TestDb::closeQt(QStringLiteral("LibDB"));
    db_.reset();
    app_.reset();
}

void MainWinFixture::load(const QStringList &rows) {
    win_.reset();
    db_->resetTable();
    db_->insertDepts(ToDepts(rows));
}

QStringList MainWinFixture::rows() {
    return FromDepts(db_->column(QStringLiteral("select pe_deptment from lib_people order by id")));
}

bool MainWinFixture::open() {
    win_ = std::make_unique<ulv::TUlvaneMain>();
    win_->show();
    win_->activateWindow();
    return QTest::qWaitForWindowExposed(win_.get());
}

} // namespace ulvtest
