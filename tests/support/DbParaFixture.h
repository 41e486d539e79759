// What the connection parameters window tests share: a private settings
// store, the application object as the startup leaves it, and a record of
// every message box, each closed at once with its only button.
#pragma once

#include "forms/frmDbPara.h"
#include "platform/Application.h"
#include "portable/posix/RegistryStore.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulvtest {

// One message box, as "caption | 0xflags | text" so that a comparison
// failure shows the whole box.
QString Box(const QString &caption, unsigned flags, const QString &text);
inline constexpr char NotActive[] = "the parameters window did not become active";

// The standard error report of a message, with the full stop already added.
QString Report(const QString &text);

class Session {
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Replaces the store with these lines in registry-export syntax.
    void SetStore(const std::string &lines);
    std::string Snapshot() const; // the store file's bytes, "" when absent
    QString Folder() const { return QString::fromStdString(store_.Folder()); }
    // A value of the settings key exactly as stored; none when missing.
    std::optional<ulv::regstore::Value> Stored(const std::string &name) const;

    // Creates the window as the startup does after a failed connection.
    ulv::TDbPara *Start();
    // Start, then shown and active, as the message loop would have it; false
    // when it does not become active, which fails the test:
    // QVERIFY2(s.StartShown(f), NotActive).
    bool StartShown(ulv::TDbPara *&form);
    // Destroys the application object and everything it owns.
    void Stop();

    ulv::TApplication *App() const { return app_.get(); }
    // Every message box shown since the session began, in order.
    QStringList Boxes() const;
    // For each of them, whether a parameters window was on the screen then.
    const std::vector<bool> &WindowShownAtBox() const { return shownAtBox_; }

private:
    PrivateStore store_;
    std::unique_ptr<ulv::TApplication> app_;
    std::vector<bool> shownAtBox_;
};

// A settings key section with the given value lines.
std::string SettingsSection(const std::vector<std::string> &values);
std::string Quoted(const std::string &name, const std::string &text); // "name"="text"

// Fails the running test unless the window is in its expanded state.
void VerifyExpanded(const ulv::TDbPara *f);

} // namespace ulvtest
