// The program itself on a private X server: what a window manager and a
// task bar read of its windows (an ASCII WM_CLASS, the caption as the
// window's name), and the line a failed start writes beside them.

#include "tests/support/OdbcSandbox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString XProp(const QString &id, const QStringList &properties) {
    return ulvtest::RunXTool(QStringLiteral("xprop"),
                             QStringList{QStringLiteral("-display"), ulvtest::XDisplayName(),
                                         QStringLiteral("-id"), id} +
                                 properties);
}

// The properties of the process's top-level window named `name`, once it
// is there; empty when it never is.
QString WindowProps(qint64 pid, const QString &name) {
    const QRegularExpression ids(QStringLiteral("^\\s+(0x[0-9a-f]+) "),
                                 QRegularExpression::MultilineOption);
    const QString named = QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"") + name + u'"';
    const QString owned = QStringLiteral("_NET_WM_PID(CARDINAL) = ") + QString::number(pid);
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const QString tree = ulvtest::RunXTool(
            QStringLiteral("xwininfo"), {QStringLiteral("-display"), ulvtest::XDisplayName(),
                                         QStringLiteral("-root"), QStringLiteral("-children")});
        for (auto m = ids.globalMatch(tree); m.hasNext();) {
            const QString props =
                XProp(m.next().captured(1),
                      {QStringLiteral("_NET_WM_PID"), QStringLiteral("_NET_WM_NAME"),
                       QStringLiteral("WM_NAME"), QStringLiteral("WM_CLASS")});
            if (props.contains(owned) && props.contains(named))
                return props;
        }
        QThread::msleep(100);
    }
    return QString();
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    // The class is ASCII, as WM_CLASS is Latin-1 (the title's UTF-8 read
    // there as mojibake); the instance is the program's file name, as X11
    // would have it; the window's name stays its caption. The same for the
    // parameters window after a failed connection and for the report the
    // parameters window gives, before it shows, of a stored password that
    // does not decode; the start's line then names the value, not its
    // characters.
    void windowsCarryAnAsciiClassAndTheirCaption_data() {
        QTest::addColumn<QByteArray>("values"); // empty: no settings key
        QTest::addColumn<QString>("window");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("parameters window")
            << QByteArray() << QStringLiteral("设置数据库【Lib】连接参数")
            << QByteArray("Data source name not found");
        QTest::newRow("report of a password that does not decode")
            << QByteArray("\"ODBCNAME\"=\"LibODBC\"\n\"PASSWORD\"=\"6588685X\"")
            << QStringLiteral("修改“闵昶雯”问题")
            << QByteArray("下的 PASSWORD 值不是登录值的数字形式");
    }
    void windowsCarryAnAsciiClassAndTheirCaption() {
        QFETCH(QByteArray, values);
        QFETCH(QString, window);
        QFETCH(QByteArray, line);
        ulvtest::OdbcSandbox::Shared(); // no data source at all
        ulvtest::PrivateStore store;
        store.Write(
            ulvtest::StoreText(values.isEmpty() ? nullptr : values.constData()).toStdString());

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ULVANE_BINARY), {});
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        const QString props = WindowProps(p.processId(), window);
        p.kill();
        p.waitForFinished(5000);
        const QByteArray err = p.readAllStandardError();

        QVERIFY2(!props.isEmpty(), qPrintable(QStringLiteral("no window ") + window));
        QVERIFY2(props.contains(QStringLiteral("WM_CLASS(STRING) = \"ulvane\", \"ulvane\"")),
                 qPrintable(props));
        QVERIFY2(props.contains(QStringLiteral("WM_NAME(COMPOUND_TEXT) = \"") + window + u'"'),
                 qPrintable(props));
        QVERIFY2(err.contains(line), err.constData());
        QVERIFY2(!err.contains("'X'"), err.constData());
    }
};

int main(int argc, char **argv) {
    ulvtest::XServer x;
    QCoreApplication app(argc, argv);
    ProgramTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_program.moc"
