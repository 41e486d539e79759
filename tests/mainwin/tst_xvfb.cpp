// The whole program on a private Xvfb display (xcb platform): startup on a
// SQLite lib_people, tick, choose, type a new name, answer the real boxes,
// then every row of the table is checked.
#include "tests/mainwin/Keys.h"

#include "Startup.h"
#include "forms/frmUlvaneMain.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "tests/support/SqliteDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t g_xvfb = -1;

// Starts Xvfb on a display number it picks itself; unix socket only.
std::string StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    g_xvfb = fork();
    if (g_xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
               "0", "1024x768x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

void StopXvfb() {
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
        g_xvfb = -1;
    }
}

} // namespace

class XvfbTest : public QObject {
    Q_OBJECT

private slots:
    void renameEndToEnd() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QTemporaryDir store;
        // No settings key: the module opens data source LibODBC.
        qputenv("ULVANE_HKLM", store.filePath(QStringLiteral("hklm.reg")).toUtf8());
        ulvtest::SqliteDb db;
        std::vector<std::optional<QString>> rows;
        const QStringList depts = {"图书馆", "财务处", " 教务处 ", "档案室", ""};
        for (int i = 0; i < 300; ++i)
            rows.push_back(i % 7 == 6 ? std::nullopt : std::optional<QString>(depts[i % 5]));
        db.insertDepts(rows);

        ulv::TApplication app;
        ulv::Startup(app);
        QVERIFY(ulv::UlvaneMain);
        QCOMPARE(app.MainForm(), static_cast<QWidget *>(ulv::UlvaneMain));
        ulv::TUlvaneMain *w = ulv::UlvaneMain;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow(); // no window manager on the display
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->Button2));

        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        QVERIFY(w->Button1->isEnabled());
        w->cbOld->setFocus();
        w->cbOld->lineEdit()->selectAll();
        mainwin::TypeText(w->cbOld, QStringLiteral("财"));
        QCOMPARE(w->cbOld->Text(), QStringLiteral("财务处"));
        w->cbNew->setFocus();
        mainwin::TypeText(w->cbNew, QStringLiteral(" 财务科 "));

        // Answers the question with Yes and the completion with OK, through
        // the real boxes on the display.
        QStringList asked;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || asked.contains(box->text()))
                return;
            asked << box->text();
            QAbstractButton *b = box->button(QMessageBox::Yes);
            if (!b)
                b = box->button(QMessageBox::Ok);
            QTest::mouseClick(b, Qt::LeftButton);
        });
        poll.start();
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        poll.stop();
        QCOMPARE(asked, (QStringList{"确认将【财务处】改成【 财务科 】吗？", "处理完成！"}));

        const auto after = db.allRows();
        QCOMPARE(int(after.size()), 300);
        for (int i = 0; i < 300; ++i) {
            std::optional<QString> expected = rows[i];
            if (expected == QStringLiteral("财务处"))
                expected = QStringLiteral("财务科");
            QCOMPARE(after[i].dept, expected);
        }
        QCOMPARE(w->cbOld->Text(), QStringLiteral("请选择要修改的单位"));

        QTest::mouseClick(w->Button2, Qt::LeftButton);
        QVERIFY(!w->isVisible());
    }
};

int main(int argc, char *argv[]) {
    const std::string display = StartXvfb();
    if (display.empty()) {
        std::fputs("cannot start Xvfb\n", stderr);
        StopXvfb();
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc;
    {
        QApplication qapp(argc, argv);
        XvfbTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    StopXvfb();
    return rc;
}

#include "tst_xvfb.moc"
