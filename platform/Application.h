// The application object: owns the connection module and the main window,
// runs the message loop, and gives every handler the standard error report.
#pragma once

#include "platform/MessageBox.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

namespace ulv {

class TApplication : public QObject {
    Q_OBJECT
public:
    // A QApplication must exist before and outlive this object.
    TApplication();
    ~TApplication() override; // destroys what it owns, most recent first

    // Start-up procedures of the platform: the translation of the standard
    // buttons and the font substitutions for the windows' fonts.
    void Initialize();

    QString Title() const { return title_; }
    void SetTitle(const QString &title);

    // Creates an instance owned by the application object. When the
    // constructor raises, nothing is kept, `ref` stays empty and the
    // exception passes on. The first window created becomes the main window.
    template <class T> void CreateForm(T *&ref) {
        ref = nullptr;
        auto instance = std::make_unique<T>();
        ref = instance.get();
        if constexpr (std::is_base_of_v<QWidget, T>) {
            if (!mainForm_)
                SetMainForm(ref);
        }
        owned_.push_back(std::move(instance));
    }

    QWidget *MainForm() const { return mainForm_; }

    // Shows the main window and runs the loop until it is closed.
    void Run();

    // The standard error report for the exception being handled; call only
    // inside a catch block. EAbort passes silently. Never throws.
    void HandleException() noexcept;
    // The report's text for an exception: its message with the full stop rule.
    static QString ReportText(const std::exception &e);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetMainForm(QWidget *form);

    QString title_;
    QWidget *mainForm_ = nullptr;
    std::vector<std::unique_ptr<QObject>> owned_;
};

extern TApplication *Application;

// Runs an event handler so that no exception leaves it: whatever it raises
// ends in the standard error report.
template <class F> void Guard(F &&handler) noexcept {
    try {
        handler();
    } catch (...) {
        if (Application)
            Application->HandleException();
    }
}

// Connects a signal to a handler member through Guard.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection ConnectGuarded(Sender *sender, Signal signal, Receiver *receiver,
                                       void (Receiver::*handler)()) {
    return QObject::connect(sender, signal, receiver,
                            [receiver, handler] { Guard([&] { (receiver->*handler)(); }); });
}

} // namespace ulv
