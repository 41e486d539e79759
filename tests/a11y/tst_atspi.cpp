// The same windows as a screen reader on Linux gets them: through the
// AT-SPI bus (a private session bus and a private X server), read by a
// separate AT-SPI client (tests/a11y/atspi_dump.py) while the windows run.
#include "tests/dbpara/DbParaFixture.h"
#include "tests/mainwin/MainWinFixture.h"
#include "tests/support/XServer.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace ulvtest;

namespace {

// The tree the client prints for this process; null on failure, with the
// client's complaint in `error`.
QJsonObject Dump(const QStringList &extra, QString *error) {
    QProcess client;
    client.start(QStringLiteral(ULVANE_SYSTEM_PYTHON),
                 QStringList{QStringLiteral(ULVANE_ATSPI_DUMP),
                             QString::number(QCoreApplication::applicationPid())} +
                     extra);
    // The client calls into this process: its loop must keep running.
    QElapsedTimer t;
    t.start();
    while (client.state() != QProcess::NotRunning && t.elapsed() < 60000)
        QTest::qWait(20);
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
        *error = QStringLiteral("the AT-SPI client did not finish");
        return {};
    }
    *error = QString::fromUtf8(client.readAllStandardError());
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

// Depth first, the first node for which `match` holds.
QJsonObject Find(const QJsonObject &node, const std::function<bool(const QJsonObject &)> &match) {
    if (match(node))
        return node;
    for (const QJsonValue &child : node[QStringLiteral("children")].toArray()) {
        const QJsonObject hit = Find(child.toObject(), match);
        if (!hit.isEmpty())
            return hit;
    }
    return {};
}

QJsonObject ByRole(const QJsonObject &root, const QString &role, const QString &name) {
    return Find(root, [&](const QJsonObject &n) {
        return n[QStringLiteral("role")].toString() == role &&
               n[QStringLiteral("name")].toString() == name;
    });
}

// Every node of the role, depth first.
QList<QJsonObject> AllOfRole(const QJsonObject &node, const QString &role) {
    QList<QJsonObject> out;
    if (node[QStringLiteral("role")].toString() == role)
        out << node;
    for (const QJsonValue &child : node[QStringLiteral("children")].toArray())
        out << AllOfRole(child.toObject(), role);
    return out;
}

QStringList Strings(const QJsonValue &v) {
    QStringList out;
    for (const QJsonValue &s : v.toArray())
        out << s.toString();
    return out;
}

QStringList LabelledBy(const QJsonObject &n) {
    return Strings(n[QStringLiteral("relations")].toObject()[QStringLiteral("labelled-by")]);
}

QStringList States(const QJsonObject &n) {
    return Strings(n[QStringLiteral("states")]);
}

} // namespace

class AtSpiTest : public QObject {
    Q_OBJECT

private slots:
    void renameWindow() {
        MainWinFixture fx;
        fx.load({"图书馆", Null, "", " 教务处 "});
        QVERIFY(fx.open());
        QString error;
        const QJsonObject app = Dump({}, &error);
        QVERIFY2(!app.isEmpty(), qPrintable(error));

        const QJsonObject win =
            ByRole(app, QStringLiteral("dialog"), QStringLiteral("批量修改单位名称"));
        QVERIFY2(!win.isEmpty(), "the rename window is not a dialog with its caption");
        const QList<QJsonObject> boxes = AllOfRole(win, QStringLiteral("combo box"));
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(LabelledBy(boxes[0]), QStringList{"旧单位名称"});
        QCOMPARE(LabelledBy(boxes[1]), QStringList{"新单位名称(选择或输入)"});
        QVERIFY(!ByRole(win, QStringLiteral("label"), QStringLiteral("改成")).isEmpty());

        // The old-name list: the prompt, then three blanks, each told apart.
        const QList<QJsonObject> items = AllOfRole(boxes[0], QStringLiteral("list item"));
        QStringList names;
        for (const QJsonObject &i : items)
            names << i[QStringLiteral("name")].toString();
        QCOMPARE(names.mid(0, 4), (QStringList{"请选择要修改的单位", "空白项，第2项",
                                               "空白项，第3项", "空白项，第4项"}));
        QCOMPARE(names.mid(4), (QStringList{"教务处（前有1个空格，后有1个空格）", "图书馆"}));
        QCOMPARE(Items(fx.win()->cbOld).mid(1, 3), (QStringList{"", "", ""}));
    }

    void parametersWindow() {
        Session s;
        ulv::TDbPara *f = nullptr;
        QVERIFY2(s.StartShown(f), NotActive);
        QString error;
        const QJsonObject before = Dump({}, &error);
        QVERIFY2(!before.isEmpty(), qPrintable(error));
        const QJsonObject win =
            ByRole(before, QStringLiteral("dialog"), QStringLiteral("设置数据库【Lib】连接参数"));
        QVERIFY2(!win.isEmpty(), "the parameters window is not a dialog with its caption");
        QVERIFY2(win[QStringLiteral("description")].toString().startsWith(
                     QStringLiteral("数据库连接出错！！！\n首先检查数据库服务器是否已运行；")),
                 qPrintable(win[QStringLiteral("description")].toString()));
        const QString modName = QStringLiteral("修改数据库连接参数");
        QStringList mod = States(ByRole(win, QStringLiteral("push button"), modName));
        QVERIFY2(mod.contains("expandable") && mod.contains("collapsed") &&
                     !mod.contains("expanded"),
                 qPrintable(mod.join(',')));

        // Pressed through AT-SPI, as a screen reader's user would.
        const QJsonObject after = Dump({QStringLiteral("--press"), modName}, &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        QVERIFY(f->grbBox->isVisible());
        mod = States(ByRole(after, QStringLiteral("push button"), modName));
        QVERIFY2(mod.contains("expanded") && !mod.contains("collapsed"), qPrintable(mod.join(',')));

        struct Field {
            QString label;
            QString role;
        };
        const QList<Field> fields = {
            {"ODBC名称", "text"}, {"登录标识号", "password text"}, {"密码", "password text"}};
        for (const Field &field : fields) {
            const QJsonObject edit = ByRole(after, field.role, field.label);
            QVERIFY2(!edit.isEmpty(), qPrintable(field.label + " is not a " + field.role));
            QCOMPARE(LabelledBy(edit), QStringList{field.label});
        }
    }
};

// A private X server for the xcb platform, whose accessibility bridge
// registers with the AT-SPI bus of the session bus the test runs in.
int main(int argc, char **argv) {
    ulvtest::XServer x;
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    int rc = 0;
    {
        QApplication qapp(argc, argv);
        AtSpiTest t;
        rc = QTest::qExec(&t, argc, argv);
    }
    return rc;
}

#include "tst_atspi.moc"
