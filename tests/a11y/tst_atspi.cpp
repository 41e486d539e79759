// The same windows as a screen reader on Linux gets them: through the
// AT-SPI bus (a private session bus and a private X server), read by
// separate AT-SPI clients (tests/a11y/atspi_dump.py, atspi_events.py) while
// the windows run: the tree, the events sent as keys move through the
// boxes and the fields, and the text interface at every offset.
#include "tests/a11y/Watchdog.h"
#include "tests/support/DbParaFixture.h"
#include "tests/support/Keys.h"
#include "tests/support/MainWinFixture.h"
#include "tests/support/XServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace ulvtest;

namespace {

// While a client calls into this process, its main thread must keep coming
// back to its loop: a call that never returns ends the test.
ulvtest::Watchdog &Dog() {
    static ulvtest::Watchdog dog;
    return dog;
}

void WaitAnswering(int ms) {
    Dog().Arm("a call of the AT-SPI client", std::chrono::seconds(10));
    QTest::qWait(ms);
    Dog().Disarm();
}

// Runs an AT-SPI client, `script` with `args`, to its end (at most
// `limitMs`) while this process keeps answering it; its output, or null
// with the client's complaint in `error`.
QJsonObject RunPython(const char *script, const QStringList &args, int limitMs, QString *error) {
    QProcess client;
    client.start(QStringLiteral(ULVANE_SYSTEM_PYTHON),
                 QStringList{QString::fromUtf8(script)} + args);
    // The client calls into this process: its loop must keep running.
    QElapsedTimer t;
    t.start();
    while (client.state() != QProcess::NotRunning && t.elapsed() < limitMs)
        WaitAnswering(20);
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

// The tree the client prints for this process; null on failure, with the
// client's complaint in `error`.
QJsonObject Dump(const QStringList &extra, QString *error) {
    return RunPython(ULVANE_ATSPI_DUMP,
                     QStringList{QString::number(QCoreApplication::applicationPid())} + extra,
                     60000, error);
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

// Runs the events client with `args` to its end; its output, or null with
// the complaint in `error`.
QJsonObject RunClient(const QStringList &args, QString *error) {
    return RunPython(ULVANE_ATSPI_EVENTS, args, 120000, error);
}

QString Pid() {
    return QString::number(QCoreApplication::applicationPid());
}

// The events a screen reader receives from this process, as a listener on
// the bus (atspi_events.py listen) prints them.
class BusEvents {
public:
    ~BusEvents() {
        listener_.kill();
        listener_.waitForFinished();
    }

    // False when the listener does not come up or the program never sends
    // it anything.
    bool Start(QString *error) {
        listener_.start(QStringLiteral(ULVANE_SYSTEM_PYTHON),
                        {QStringLiteral(ULVANE_ATSPI_EVENTS), QStringLiteral("listen"), Pid()});
        if (!listener_.waitForStarted()) {
            *error = QStringLiteral("the listener does not run: ") + listener_.errorString();
            return false;
        }
        if (!WaitFor([](const QJsonObject &e) { return e[QStringLiteral("ready")].toBool(); },
                     20000)) {
            *error = QStringLiteral("the listener did not start: ") +
                     QString::fromUtf8(listener_.readAllStandardError());
            return false;
        }
        // The program learns of the listener's events from the registry a
        // moment later; the name change, asked for last, tells when.
        for (int i = 0; i < 60; ++i) {
            if (Sync(500)) {
                events_.clear();
                return true;
            }
        }
        *error = QStringLiteral("the program sends the listener no events");
        return false;
    }

    // Every event the program sent since the last call.
    QList<QJsonObject> Take() {
        for (int i = 0; i < 10; ++i) {
            if (Sync(2000))
                break;
        }
        return std::exchange(events_, {});
    }

private:
    // Renames the marker and waits for the name change to come back: the
    // events sent before it are then in.
    bool Sync(int timeoutMs) {
        const QString name = QStringLiteral("ulv-sync-%1").arg(++syncs_);
        marker_.setAccessibleName(name);
        return WaitFor(
            [&](const QJsonObject &e) { return e[QStringLiteral("name")].toString() == name; },
            timeoutMs);
    }

    // Reads events until one for which `done` holds, which is dropped.
    bool WaitFor(const std::function<bool(const QJsonObject &)> &done, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs && listener_.state() == QProcess::Running) {
            buffer_ += listener_.readAllStandardOutput();
            for (qsizetype nl = buffer_.indexOf('\n'); nl >= 0; nl = buffer_.indexOf('\n')) {
                const QJsonObject e = QJsonDocument::fromJson(buffer_.left(nl)).object();
                buffer_.remove(0, nl + 1);
                if (done(e))
                    return true;
                if (!e[QStringLiteral("name")].toString().startsWith(QStringLiteral("ulv-sync-")))
                    events_ << e;
            }
            WaitAnswering(20);
        }
        return false;
    }

    QProcess listener_;
    QByteArray buffer_;
    QList<QJsonObject> events_;
    QWidget marker_;
    int syncs_ = 0;
};

QString Type(const QJsonObject &e) {
    return e[QStringLiteral("type")].toString();
}
QString Role(const QJsonObject &e) {
    return e[QStringLiteral("role")].toString();
}
QString Name(const QJsonObject &e) {
    return e[QStringLiteral("name")].toString();
}
QString Data(const QJsonObject &e) {
    return e[QStringLiteral("data")].toString();
}

// The events as lines, for failure messages.
QString Lines(const QList<QJsonObject> &events) {
    QStringList out;
    for (const QJsonObject &e : events)
        out << QStringLiteral("%1 [%2 \"%3\"] %4 \"%5\"")
                   .arg(Type(e), Role(e), Name(e))
                   .arg(e[QStringLiteral("detail1")].toInt())
                   .arg(Data(e));
    return out.join(QLatin1Char('\n'));
}

// `ok`, the events printed whole where it is false (a failure message would
// cut them short).
bool Heard(bool ok, const QList<QJsonObject> &events) {
    if (!ok)
        qWarning().noquote() << "the events received:\n" + Lines(events);
    return ok;
}

// What a screen reader speaks on moving to each: the names of the objects
// of `role` that took the focus, or whose name changed (the new name), in
// order, a repeat of the one before left out.
QStringList Spoken(const QList<QJsonObject> &events, const QString &role) {
    QStringList out;
    for (const QJsonObject &e : events) {
        if (Role(e) != role)
            continue;
        QString said;
        if (Type(e) == QLatin1String("object:state-changed:focused") &&
            e[QStringLiteral("detail1")].toInt() == 1)
            said = Name(e);
        else if (Type(e) == QLatin1String("object:property-change:accessible-name"))
            said = Data(e).isEmpty() ? Name(e) : Data(e);
        if (!said.isEmpty() && (out.isEmpty() || out.back() != said))
            out << said;
    }
    return out;
}

// What Orca 43 speaks as the closed box moves while it follows `followed`
// (the box from the focus's arrival, the field, "text", once the field's
// text has changed): the text inserted into the field where it holds more
// than blanks, and the followed object's new description; a box's name
// change it does not speak.
QStringList HeardInClosedBox(const QList<QJsonObject> &events, const QString &followed) {
    QStringList out;
    for (const QJsonObject &e : events) {
        if (Type(e) == QLatin1String("object:text-changed:insert") &&
            Role(e) == QLatin1String("text") && !Data(e).trimmed().isEmpty())
            out << Data(e);
        else if (Type(e) == QLatin1String("object:property-change:accessible-description") &&
                 Role(e) == followed && !Data(e).isEmpty())
            out << Data(e);
    }
    return out;
}

// A key to the control with the focus (in the dropped-down list, while it
// shows), delivered at once: a key of the X server, and one QTest makes,
// goes round the accessibility bus first and arrives later.
void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget *popup = QApplication::activePopupWidget();
    QWidget *target =
        popup && popup->focusWidget() ? popup->focusWidget() : QApplication::focusWidget();
    QVERIFY2(target, "no control has the focus");
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, key, mods);
        QCoreApplication::sendEvent(target, &e);
    }
}

// Calls the text interface of the field at every offset over the bus
// (each call answering within a second) and checks what each answered: the
// text between the offsets given, the item at an offset holding it, one
// attribute run over the whole text; masked, nothing but "*".
void VerifyTextCalls(const QString &role, const QString &name, const QString &shown) {
    QString error;
    const QJsonObject out = RunClient({QStringLiteral("text"), Pid(), role, name}, &error);
    QVERIFY2(!out.isEmpty(), qPrintable(error));
    QCOMPARE(out[QStringLiteral("text")].toString(), shown);
    const int n = out[QStringLiteral("count")].toInt();
    QCOMPARE(n, int(shown.size()));
    const QJsonArray calls = out[QStringLiteral("calls")].toArray();
    QVERIFY(calls.size() > n);
    for (const QJsonValue &v : calls) {
        const QJsonObject c = v.toObject();
        const QString what = c[QStringLiteral("what")].toString();
        const int offset = c[QStringLiteral("offset")].toInt();
        const int start = c[QStringLiteral("start")].toInt();
        const int end = c[QStringLiteral("end")].toInt();
        const QString text = c[QStringLiteral("text")].toString();
        const QString where = QStringLiteral("%1 at %2: [%3, %4) \"%5\"")
                                  .arg(what)
                                  .arg(offset)
                                  .arg(start)
                                  .arg(end)
                                  .arg(text);
        if (what == QLatin1String("attributes")) {
            QVERIFY2(start == 0 && end == n, qPrintable(where));
            continue;
        }
        if (start < 0) {
            QVERIFY2(text.isEmpty(), qPrintable(where));
        } else {
            QVERIFY2(start <= end && end <= n, qPrintable(where));
            QVERIFY2(text == shown.mid(start, end - start), qPrintable(where));
        }
        if (what.startsWith(QLatin1String("at ")) && offset < n)
            QVERIFY2(start <= offset && offset < end, qPrintable(where));
    }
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

        // A box showing a blank entry, and its field, are described by
        // what it is read as; the field's text stays empty. One showing a
        // name is not.
        fx.win()->cbNew->SetItemIndex(1);
        const QJsonObject shown = Dump({}, &error);
        QVERIFY2(!shown.isEmpty(), qPrintable(error));
        const QList<QJsonObject> now = AllOfRole(shown, QStringLiteral("combo box"));
        QCOMPARE(now.size(), 2);
        const struct {
            QJsonObject box;
            QString described;
            QString text;
        } cases[] = {{now[0], QString(), QStringLiteral("请选择要修改的单位")},
                     {now[1], QStringLiteral("空白项，第2项"), QString()}};
        for (const auto &c : cases) {
            const QList<QJsonObject> fields = AllOfRole(c.box, QStringLiteral("text"));
            QCOMPARE(fields.size(), 1);
            QCOMPARE(c.box[QStringLiteral("description")].toString(), c.described);
            QCOMPARE(fields[0][QStringLiteral("description")].toString(), c.described);
            QCOMPARE(fields[0][QStringLiteral("name")].toString(), QString());
            QCOMPARE(fields[0][QStringLiteral("text")].toString(), c.text);
        }
    }

    // Up and Down in the closed box and in the dropped-down list: each
    // entry is heard as its accessible text, blank ones too; then the text
    // interface of the box's field at every offset.
    void boxesSpeakEveryEntry_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("entries"); // as read, in list order
        QTest::newRow("old name") << "cbOld"
                                  << QStringList{"请选择要修改的单位",
                                                 "空白项，第2项",
                                                 "空白项，第3项",
                                                 "空白项，第4项",
                                                 "教务处（前有1个空格，后有1个空格）",
                                                 "图书馆"};
        QTest::newRow("new name") << "cbNew"
                                  << QStringList{"空白项，第1项", "空白项，第2项", "教务处",
                                                 "图书馆"};
    }
    void boxesSpeakEveryEntry() {
        QFETCH(QString, box);
        QFETCH(QStringList, entries);
        MainWinFixture fx;
        fx.load({"图书馆", Null, "", " 教务处 "});
        QVERIFY(fx.open());
        QVERIFY(QTest::qWaitForWindowActive(fx.win()));
        BusEvents bus;
        QString error;
        QVERIFY2(bus.Start(&error), qPrintable(error));
        auto *combo = fx.win()->findChild<ulv::TComboBox *>(box);
        QVERIFY(combo);
        combo->setFocus();
        QTRY_VERIFY(combo->hasFocus());
        bus.Take();

        // Down from the entry shown (none in the new-name box) to the last.
        const int from = combo->ItemIndex();
        for (int i = from; i < entries.size() - 1; ++i)
            Key(Qt::Key_Down);
        QList<QJsonObject> events = bus.Take();
        QVERIFY2(
            Heard(Spoken(events, QStringLiteral("combo box")) == entries.mid(from + 1), events),
            "the closed box does not speak each entry it moves to");
        // As Orca hears it: a name as the field shows it, then its blanks
        // where it has any, a blank entry as it is read; each once, whether
        // Orca follows the box or its field.
        QStringList heard;
        for (int i = from + 1; i < entries.size(); ++i) {
            const QString text = combo->itemText(i);
            const QString name = text.trimmed();
            if (name.isEmpty())
                heard << entries[i];
            else if (name != text)
                heard << text
                      << entries[i].mid(name.size() + 1, entries[i].size() - name.size() - 2);
            else
                heard << text;
        }
        for (const QString &followed : {QStringLiteral("combo box"), QStringLiteral("text")})
            QVERIFY2(Heard(HeardInClosedBox(events, followed) == heard, events),
                     qPrintable("the closed box's blank entries are not heard, or its names "
                                "twice, where Orca follows the " +
                                followed));

        // Dropped down on the last, Up to the first.
        Key(Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(combo->view()->isVisible());
        for (int i = 1; i < entries.size(); ++i)
            Key(Qt::Key_Up);
        events = bus.Take();
        const QStringList reversed(entries.crbegin(), entries.crend());
        QVERIFY2(Heard(Spoken(events, QStringLiteral("list item")) == reversed, events),
                 "the dropped-down list does not speak each row it moves to");
        // Each row is also selected as it is reached.
        QStringList selected;
        for (const QJsonObject &e : events)
            if (Type(e) == QLatin1String("object:state-changed:selected") &&
                e[QStringLiteral("detail1")].toInt() == 1)
                selected << Name(e);
        QVERIFY2(Heard(selected.contains(entries[0]) && selected.contains(entries[1]), events),
                 "the rows reached are not told selected");
        Key(Qt::Key_Escape);
        QTRY_VERIFY(!combo->view()->isVisible());

        // The box's field, holding a name, at every offset.
        combo->SetItemIndex(int(entries.size()) - 2);
        VerifyTextCalls(QStringLiteral("text"), QLatin1Char('=') + combo->Text(), combo->Text());
    }

    // The panel opening is heard; typing and deleting in the masked login
    // and password: the events a screen reader gets carry one "*" a
    // character, the text interface nothing else; the data source's field
    // reads whole, at every offset.
    void maskedFieldsGiveNoCharacters() {
        Session s;
        s.SetStore(
            SettingsSection({Quoted("ODBCNAME", "NoSuchDS"), Quoted("USERNAME", StoredLogin("qz")),
                             Quoted("PASSWORD", StoredLogin("pw12"))}));
        ulv::TDbPara *f = nullptr;
        QVERIFY2(s.StartShown(f), NotActive);
        BusEvents bus;
        QString error;
        QVERIFY2(bus.Start(&error), qPrintable(error));
        // Pressing the button is heard as the panel opening.
        f->btMod->setFocus();
        Key(Qt::Key_Space);
        QVERIFY(f->grbBox->isVisible());
        QList<QJsonObject> events = bus.Take();
        // Collapsed no longer, then expanded: a client keeps what it is told.
        QStringList states;
        for (const QJsonObject &e : events)
            if ((Type(e).endsWith(QLatin1String(":collapsed")) ||
                 Type(e).endsWith(QLatin1String(":expanded"))) &&
                Name(e) == f->btMod->text())
                states << Type(e).mid(21) + QString::number(e[QStringLiteral("detail1")].toInt());
        QVERIFY2(Heard(states == QStringList{"collapsed0", "expanded1"}, events),
                 "the button's expanded state was not sent");

        const QString secret = QStringLiteral("qzKx9vypw12aQ3");
        for (QLineEdit *edit : {f->edUser, f->edPass}) {
            edit->setFocus();
            QTRY_VERIFY(edit->hasFocus());
            Key(Qt::Key_End);
            TypeText(edit, QStringLiteral("Kx9"));
            Key(Qt::Key_Backspace);
            Key(Qt::Key_Left);
            Key(Qt::Key_Delete);
            Key(Qt::Key_A, Qt::ControlModifier);
            Key(Qt::Key_Delete);
            TypeText(edit, QStringLiteral("vyQ3"));
            Key(Qt::Key_Home);
            Key(Qt::Key_Right, Qt::ControlModifier);
        }
        events = bus.Take();
        int inserted = 0, deleted = 0;
        for (const QJsonObject &e : events) {
            if (Role(e) != QLatin1String("password text"))
                continue;
            const QString data = Data(e);
            for (const QChar c : data)
                QVERIFY2(Heard(c == QLatin1Char('*') && !secret.contains(c), events),
                         "a masked field sent a character of its own");
            inserted += Type(e) == QLatin1String("object:text-changed:insert") && !data.isEmpty();
            deleted += Type(e) == QLatin1String("object:text-changed:delete") && !data.isEmpty();
        }
        // Both fields, each three characters typed and four, two removed
        // one at a time and the rest at once.
        QVERIFY2(Heard(inserted >= 14 && deleted >= 6, events),
                 "not every character typed or deleted was told");

        VerifyTextCalls(QStringLiteral("password text"), QStringLiteral("登录标识号"),
                        QStringLiteral("****"));
        VerifyTextCalls(QStringLiteral("password text"), QStringLiteral("密码"),
                        QStringLiteral("****"));
        VerifyTextCalls(QStringLiteral("text"), QStringLiteral("ODBC名称"),
                        QStringLiteral("NoSuchDS"));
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
