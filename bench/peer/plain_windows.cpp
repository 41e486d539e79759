// The plain-Qt peers of the program's start: the splash design with its
// picture, painted at once, then the rename window's design with its texts,
// both centred. bench_plain_windows does no more: no settings, database,
// names or fonts. bench_plain_names (ULVANE_PEER_NAMES) does the program's
// work the way a plain Qt program would: the same fonts, the splash's status
// line, data source LibODBC opened through QODBC while the splash is up, and
// both boxes filled with Qt's own combo box from the same listing. Closing
// the window ends either.
#include "ui_frmFlash.h"
#include "ui_frmUlvaneMain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QThread>
#include <QWindow>

#if defined(ULVANE_PEER_NAMES)
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#endif

namespace {

void Centre(QWidget &w) {
    const QRect screen = w.screen()->availableGeometry();
    w.move(screen.center() - QPoint(w.width() / 2, w.height() / 2));
}

#if defined(ULVANE_PEER_NAMES)
// The fonts the program asks for, and the hinting it keeps.
void Fonts() {
    const QStringList song = {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                              QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
    QFont::insertSubstitutions(QStringLiteral("宋体"), song);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QFont base = QApplication::font();
    base.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(base);
}

// The names in use, as the program lists them; the process ends on failure.
QStringList Names() {
    QStringList names;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("LibDB"));
        db.setDatabaseName(QStringLiteral("LibODBC"));
        if (!db.open(QStringLiteral("sa"), QString())) {
            std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
            std::exit(1);
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("select pe_deptment from lib_people group by pe_deptment "
                                   "order by pe_deptment"))) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            std::exit(1);
        }
        while (q.next())
            names << q.value(0).toString();
    }
    return names;
}
#endif

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
#if defined(ULVANE_PEER_NAMES)
    Fonts();
    QStringList names;
#endif
    {
        QWidget splash(nullptr, Qt::Window | Qt::FramelessWindowHint);
        ulv::Ui::TFlash flash;
        flash.setupUi(&splash);
        splash.setFixedSize(400, 300);
#if defined(ULVANE_PEER_NAMES)
        flash.lbView->setText(QStringLiteral("系统正在连接数据库，请稍候..."));
        flash.lbView->adjustSize();
#endif
        Centre(splash);
        splash.show();
        // Painted before going on, as a splash over a blocking start must be.
        QWindow *w = splash.windowHandle();
        const QDeadlineTimer deadline(2000);
        while (w && !w->isExposed() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!w->isExposed())
                QThread::msleep(2);
        }
        splash.repaint();
        QGuiApplication::sync();
#if defined(ULVANE_PEER_NAMES)
        names = Names();
#endif
    }
    QWidget window;
    ulv::Ui::TUlvaneMain ui;
    ui.setupUi(&window);
    QFont font = window.font();
    font.setPixelSize(12);
    window.setFont(font);
    window.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window.setFixedSize(364, 125);
#if defined(ULVANE_PEER_NAMES)
    ui.cbOld->addItem(QStringLiteral("请选择要修改的单位"));
    ui.cbOld->addItem(QString());
    ui.cbOld->addItems(names);
    for (QString &name : names)
        name = name.trimmed();
    ui.cbNew->addItems(names);
    ui.cbOld->setCurrentIndex(0);
    ui.cbNew->setCurrentIndex(-1);
    ui.cbNew->setEditText(QString());
#else
    ui.cbOld->setEditText(QStringLiteral("请选择要修改的单位"));
    ui.cbNew->setEditText(QString());
#endif
    ui.Button1->setEnabled(false);
    Centre(window);
    window.show();
    ui.Button2->setFocus();
    return app.exec();
}
