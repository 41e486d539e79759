/*
 * Runs the parameters window under an application object owned by the test, and turns the outcome
 * into values a test can compare. A test fills the store, Start builds the application and the
 * form, and a hook closes each message box while MessageBoxes records it. Hook and record are
 * shared by the whole process, so two sessions must not overlap. The free functions build store
 * lines and expected box strings in the format Boxes returns.
 */
#include "tests/support/DbParaFixture.h"

#include "Startup.h"
#include "common/unGlobal.h"
#include "platform/MessageBox.h"
#include "portable/Text.h"
#include "tests/support/Boxes.h"

#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace ulvtest {

namespace {

const std::vector<std::string> SettingsKeyNames{"SOFTWARE", "Brenquist", "Lib"};

bool ParametersWindowShown() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<ulv::TDbPara *>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

Session::Session() {
    ulv::MessageBoxes::ClearAnswers();
    ulv::MessageBoxes::ClearCalls();
    // The hook keeps `this`, so it must be taken out before the session dies.
    ulvtest::CloseRealBoxes(
        QMessageBox::Ok, [this](QMessageBox &) { shownAtBox_.push_back(ParametersWindowShown()); });
}

Session::~Session() {
    // The application goes while the hook is still in place, so a box raised during teardown is
    // closed too.
    Stop();
    ulvtest::StopDrivingBoxes();
}

void Session::SetStore(const std::string &lines) {
    store_.Write("Windows Registry Editor Version 5.00\n\n" + lines);
}

std::string Session::Snapshot() const {
    return store_.Bytes().value_or(std::string());
}

std::optional<ulv::regstore::Value> Session::Stored(const std::string &name) const {
    const std::string bytes = Snapshot();
    if (bytes.empty())
        return std::nullopt;
    const ulv::regstore::Document doc = ulv::regstore::Document::Parse(bytes, "hklm.reg");
    // Copied out, because the pointer leads into `doc`, which ends with this function.
    if (const ulv::regstore::Value *v = doc.FindValue(SettingsKeyNames, name))
        return *v;
    return std::nullopt;
}

ulv::TDbPara *Session::Start() {
    // The old application must be gone before the new one is constructed; assigning to app_ alone
    // would let both exist for a moment.
    Stop();
    app_ = std::make_unique<ulv::TApplication>();
    app_->Initialize();
    app_->SetTitle(QString::fromUtf8(ulv::ApplicationTitle));
    ulv::TDbPara *form = nullptr;
    app_->CreateForm(form);
    return form;
}

bool Session::StartShown(ulv::TDbPara *&form) {
    form = Start();
    form->show();
    form->activateWindow();
    return QTest::qWaitForWindowActive(form);
}

void Session::Stop() {
    app_.reset();
}

std::string SettingsSection(const std::vector<std::string> &values) {
    std::string lines;
    for (const std::string &v : values)
        lines += v + "\n";
    return SettingsKeySections(lines) + "\n";
}

std::string Quoted(const std::string &name, const std::string &text) {
    return "\"" + name + "\"=\"" + text + "\"";
}

QStringList Session::Boxes() const {
    QStringList out;
    for (const ulv::MessageBoxCall &c : ulv::MessageBoxes::Calls())
        out << Box(c.caption, c.flags, c.text);
    return out;
}

// Flags are padded to two hex digits: 5 becomes 0x05.
QString Box(const QString &caption, unsigned flags, const QString &text) {
    return QStringLiteral("%1 | 0x%2 | %3")
        .arg(caption)
        .arg(flags, 2, 16, QLatin1Char('0'))
        .arg(text);
}

QString Report(const QString &text) {
    return Box(QString::fromUtf8(ulv::ApplicationTitle), ulv::MB_OK | ulv::MB_ICONSTOP, text);
}

// Client area and frame after the group box has been revealed.
void VerifyExpanded(const ulv::TDbPara *f) {
    QVERIFY(f->grbBox->isVisible());
    QCOMPARE(f->width(), 483);
    // The whole group box shows: its bottom edge is at client y 225.
    QCOMPARE(f->grbBox->geometry().bottom() + 1, 225);
    QVERIFY2(f->height() >= 225, qPrintable(QString::number(f->height())));
    // With a frame of 30 the outer height is max(261, 255) = 261; with 40 it is 265. Without a
    // frame the client height must be exactly 225.
    const int frame = f->frameGeometry().height() - f->height();
    if (frame > 0)
        QCOMPARE(f->frameGeometry().height(), std::max(261, 225 + frame));
    else
        QCOMPARE(f->height(), 225);
    // Fixed size: the operator cannot shrink it back.
    QCOMPARE(f->minimumSize(), f->maximumSize());
}

} // namespace ulvtest
