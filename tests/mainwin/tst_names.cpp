// Names as the operator meets them in the rename window, on the engines
// that compare case: a typed old prefix in other letters still renames the
// rows the box shows, a typed new name keeps the operator's letters, and a
// long name is shown whole in the dropped-down list up to its bound, cut
// beyond it and then read whole in a tool tip and by a screen reader.

#include "Startup.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/MessageBox.h"
#include "tests/support/Boxes.h"
#include "tests/support/Keys.h"
#include "tests/support/OdbcSandbox.h"
#include "tests/support/ServerDb.h"
#include "tests/support/SqliteDb.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <map>
#include <memory>

using ulv::MessageBoxes;

namespace {
const QString Obrien = QStringLiteral("O'Brien: 国际交流中心");
const QString Tab = QStringLiteral("TAB 采编部");
} // namespace

class NamesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ulv::TApplication> app_;
    std::map<QString, std::unique_ptr<ulvtest::TestDb>> dbs_;

    // One database per engine for the whole program, opened as LibDB.
    ulvtest::TestDb *Db(const QString &engine) {
        auto &db = dbs_[engine];
        if (!db) {
            ulvtest::TestDb::closeQt(QStringLiteral("LibDB"));
            if (engine == QLatin1String("PostgreSQL"))
                db = std::make_unique<ulvtest::PostgresServer>(QStringLiteral("NamesPG"));
            else
                db = std::make_unique<ulvtest::SqliteDb>(QStringLiteral("NamesSQLite"));
        }
        if (current_ != engine) {
            ulvtest::TestDb::closeQt(QStringLiteral("LibDB"));
            db->openQt(QStringLiteral("LibDB"));
            current_ = engine;
        }
        return db.get();
    }
    QString current_;

    // The window over `db`'s lib_people, shown.
    std::unique_ptr<ulv::TUlvaneMain> Open(ulvtest::TestDb &db, const QStringList &depts) {
        db.resetTable();
        std::vector<std::optional<QString>> rows(depts.begin(), depts.end());
        db.insertDepts(rows);
        auto w = std::make_unique<ulv::TUlvaneMain>();
        if (!MessageBoxes::Calls().empty()) {
            qWarning("load failed: %s", qPrintable(MessageBoxes::Calls().front().text));
            return nullptr;
        }
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase() {
        ulvtest::OdbcSandbox::Shared();
        app_ = std::make_unique<ulv::TApplication>();
        app_->Initialize();
        app_->SetTitle(QString::fromUtf8(ulv::ApplicationTitle));
    }
    void cleanupTestCase() {
        ulvtest::TestDb::closeQt(QStringLiteral("LibDB"));
        dbs_.clear();
        app_.reset();
    }
    void init() {
        // A real box (an error report) must fail the test, not hang it.
        ulvtest::CloseRealBoxes(0);
    }
    void cleanup() {
        ulvtest::StopDrivingBoxes();
        MessageBoxes::ClearCalls();
        MessageBoxes::ClearAnswers();
    }

    // Old name completed from a typed prefix shows the entry's letters (the
    // rows it names exist); the new name keeps the letters the operator
    // typed, followed by the rest of the entry.
    void typedNamesRenameAsShown_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("oldTyped");
        QTest::addColumn<QString>("oldShown");
        QTest::addColumn<QString>("newTyped");
        QTest::addColumn<QString>("newShown");
        for (const char *engine : {"SQLite", "PostgreSQL"}) {
            const auto row = [&](const char *what) {
                QTestData &data = QTest::newRow(qPrintable(
                    QStringLiteral("%1: %2").arg(QLatin1String(engine), QString::fromUtf8(what))));
                return &(data << QString::fromLatin1(engine));
            };
            *row("old prefix in other letters, new completed from a prefix")
                << "o'b" << Obrien << "tab" << QStringLiteral("tab 采编部");
            *row("new typed whole in capitals keeps them") << "zeta"
                                                           << "zeta"
                                                           << "ZETA"
                                                           << "ZETA";
            *row("new typed with a capital keeps it") << "ZET"
                                                      << "zeta"
                                                      << "Zed"
                                                      << "Zed";
        }
    }
    void typedNamesRenameAsShown() {
        QFETCH(QString, engine);
        QFETCH(QString, oldTyped);
        QFETCH(QString, oldShown);
        QFETCH(QString, newTyped);
        QFETCH(QString, newShown);
        ulvtest::TestDb *db = Db(engine);
        QVERIFY(db);
        const QStringList before = {Obrien, "图书馆", Tab, Obrien, "Oxford", "zeta", "zed"};
        auto w = Open(*db, before);
        QVERIFY(w);
        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        w->cbOld->setFocus();
        w->cbOld->lineEdit()->selectAll();
        ulvtest::TypeText(w->cbOld, oldTyped);
        QCOMPARE(w->cbOld->Text(), oldShown);
        QCOMPARE(w->cbOld->Item(w->cbOld->ItemIndex()), oldShown);
        QCOMPARE(w->cbOld->lineEdit()->selectedText(), oldShown.mid(oldTyped.size()));

        w->cbNew->setFocus();
        ulvtest::TypeText(w->cbNew, newTyped);
        QCOMPARE(w->cbNew->Text(), newShown);
        QVERIFY(w->cbNew->ItemIndex() >= 0);
        QCOMPARE(w->cbNew->lineEdit()->selectedText(), newShown.mid(newTyped.size()));

        MessageBoxes::SetNextAnswer(ulv::IDYES);
        MessageBoxes::SetNextAnswer(ulv::IDOK);
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        const auto &calls = MessageBoxes::Calls();
        QCOMPARE(int(calls.size()), 2);
        QCOMPARE(calls[0].text, QStringLiteral("确认将【") + oldShown + QStringLiteral("】改成【") +
                                    newShown + QStringLiteral("】吗？"));

        QStringList after;
        for (const QString &d : before)
            after << (d == oldShown ? newShown : d);
        QStringList rows;
        for (const auto &r : db->allRows())
            rows << r.dept.value_or(QStringLiteral("<NULL>"));
        QCOMPARE(rows, after);
    }

    void longNameShownWholeInTheListUpToItsBound() {
        ulvtest::TestDb::closeQt(QStringLiteral("LibDB"));
        current_.clear();
        ulvtest::SqliteDb db(QStringLiteral("NamesLong"));
        db.openQt(QStringLiteral("LibDB"));
        // Two names alike at both ends, apart only in the middle.
        const QString a = QStringLiteral("某某大学第一附属医院心血管内科临床研究中心第01研究室");
        const QString b = QStringLiteral("某某大学第二附属医院心血管内科临床研究中心第01研究室");
        // Wider than any screen, with what a tool tip must not read as markup.
        const QString wide = QStringLiteral("<b>") + QString(300, QChar(0x6587));
        {
            auto w = Open(db, {a, b, "短", wide});
            QVERIFY(w);
            ulv::TComboBox *box = w->cbOld;
            box->showPopup();
            QAbstractItemView *view = box->view();
            QTRY_VERIFY(view->isVisible());
            QCOMPARE(view->textElideMode(), Qt::ElideRight);
            const QRect screen = view->window()->screen()->availableGeometry();
            const QRect popup = view->window()->frameGeometry();
            QVERIFY2(screen.contains(popup), "the list stays on the screen");
            // As wide as it may be: half the screen, not the whole.
            QVERIFY2(popup.width() <= screen.width() / 2 && popup.width() > screen.width() / 3,
                     qPrintable(QStringLiteral("list %1 px wide on a screen of %2 px")
                                    .arg(popup.width())
                                    .arg(screen.width())));

            // The name beyond the bound is cut, and read whole: by a screen
            // reader, and in its row's tool tip.
            const int wideRow = box->FindPrefix(wide);
            QVERIFY(wideRow >= 0);
            const QModelIndex wideIndex = box->model()->index(wideRow, 0);
            view->scrollTo(wideIndex);
            const QRect wideRect = view->visualRect(wideIndex);
            QVERIFY(view->fontMetrics().horizontalAdvance(wide) > wideRect.width());
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
            QVERIFY(list);
            QStringList read;
            for (int i = 0; i < list->childCount(); ++i)
                if (QAccessibleInterface *row = list->child(i))
                    read << row->text(QAccessible::Name);
            QVERIFY2(read.contains(wide), qPrintable(read.join(u'|').left(200)));
            QHelpEvent tip(QEvent::ToolTip, wideRect.center(),
                           view->viewport()->mapToGlobal(wideRect.center()));
            QCoreApplication::sendEvent(view->viewport(), &tip);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), wide);
            QToolTip::hideText();
            QTRY_VERIFY(!QToolTip::isVisible());
            // A row shown whole has no tool tip (one would show at once).
            const QRect shortRect = view->visualRect(box->model()->index(box->FindPrefix(a), 0));
            QHelpEvent none(QEvent::ToolTip, shortRect.center(),
                            view->viewport()->mapToGlobal(shortRect.center()));
            QCoreApplication::sendEvent(view->viewport(), &none);
            QVERIFY(!QToolTip::isVisible());

            // The names within the bound are whole.
            const QFontMetrics fm = view->fontMetrics();
            for (const QString &name : {a, b}) {
                const int row = box->FindPrefix(name);
                QVERIFY(row >= 0);
                const QRect r = view->visualRect(box->model()->index(row, 0));
                QVERIFY(r.width() >= fm.horizontalAdvance(name));
                QCOMPARE(view->model()->data(view->model()->index(row, 0)).toString(), name);
                QVERIFY(fm.horizontalAdvance(name) < view->viewport()->width());
            }
            box->hidePopup();

            // A list of short names drops down no wider than the box.
            ulv::TComboBox *other = w->cbNew;
            other->Clear();
            other->AddItems({"短", "图书馆"});
            other->showPopup();
            QTRY_VERIFY(other->view()->isVisible());
            QCOMPARE(other->view()->window()->width(), other->width());
            other->hidePopup();
        }
        ulvtest::TestDb::closeQt(QStringLiteral("LibDB"));
    }

    // The case between the two above: a list wider than its box but narrower than the screen. It
    // needs neither a database nor the main window.
    void mediumNameWidensTheList() {
        ulv::TComboBox box;
        // The 18 characters of the name below would have about 8 pixels each in 145, so the list
        // has to grow to show them.
        box.resize(145, 20);
        const QString name = QStringLiteral("某某大学第一附属医院心血管内科研究室");
        box.AddItems({"短", name});
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.showPopup();
        QTRY_VERIFY(box.view()->isVisible());
        const QFontMetrics fm = box.view()->fontMetrics();
        QVERIFY(box.view()->viewport()->width() >= fm.horizontalAdvance(name));
        QVERIFY(box.view()->window()->width() < box.view()->window()->screen()->size().width());
        box.hidePopup();
    }
};

QTEST_MAIN(NamesTest)
#include "tst_names.moc"
