#include "platform/Application.h"

#include "platform/AppIcon.h"
#include "platform/Fonts.h"
#include "platform/X11Hints.h"
#include "portable/Exceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLibraryInfo>
#include <QTranslator>

namespace ulv {

TApplication *Application = nullptr;

TApplication::TApplication() {
    Application = this;
}

TApplication::~TApplication() {
    while (!owned_.empty())
        owned_.pop_back();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {
    // Standard buttons (Yes, No, OK) read in Chinese, as on the operators'
    // Chinese Windows.
    auto *translator = new QTranslator(this);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    InstallFontSubstitutions();
    InstallApplicationIcon();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitle(const QString &title) {
    title_ = title;
    // The application's name, which screen readers announce. On X11 the
    // windows' class is ASCII instead: WM_CLASS is Latin-1, where the
    // title's UTF-8 would read as mojibake; task bars find the tool's
    // desktop entry, and its name, by it.
    QCoreApplication::setApplicationName(title);
    SetWindowClass(QStringLiteral("ulvane"));
}

void TApplication::SetMainForm(QWidget *form) {
    mainForm_ = form;
    form->installEventFilter(this);
}

bool TApplication::eventFilter(QObject *watched, QEvent *event) {
    // The close event reaches the filter before the window decides; the loop
    // ends once the window has really gone.
    if (watched == mainForm_ && event->type() == QEvent::Hide && !mainForm_->isVisible() &&
        !event->spontaneous())
        QCoreApplication::quit();
    return QObject::eventFilter(watched, event);
}

void TApplication::Run() {
    if (!mainForm_)
        return;
    mainForm_->show();
    QApplication::exec();
}

QString TApplication::ReportText(const std::exception &e) {
    QString text;
    if (const auto *db = dynamic_cast<const EDBEngineError *>(&e)) {
        QStringList lines;
        for (const std::string &line : db->Errors()) {
            const QString l = QString::fromStdString(line);
            if (!lines.contains(l))
                lines << l;
        }
        text = lines.join(QLatin1Char('\n'));
    } else {
        text = QString::fromUtf8(e.what());
    }
    // Full stop unless the text ends in a single-byte character up to '.'.
    if (!text.isEmpty() && text.back().unicode() > 0x2E)
        text += QLatin1Char('.');
    return text;
}

void TApplication::HandleException() noexcept {
    try {
        try {
            throw;
        } catch (const EAbort &) {
            return;
        } catch (const std::exception &e) {
            MessageBoxes::Show(ReportText(e), title_, MB_OK | MB_ICONSTOP);
        } catch (...) {
            MessageBoxes::Show(QStringLiteral("未知错误."), title_, MB_OK | MB_ICONSTOP);
        }
    } catch (...) {
        // A report that cannot be shown must not take the loop down with it.
    }
}

} // namespace ulv
