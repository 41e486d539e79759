// The program as an operator meets it on a replicated database: started on
// a data source through the stored settings (the connection module and, when
// it opened, the rename window), and a rename driven through the window with
// Yes to the question and OK to what follows.
#pragma once

#include "common/unGlobal.h"
#include "data/dmLibData.h"
#include "forms/frmUlvaneMain.h"
#include "platform/ComboBox.h"
#include "platform/MessageBox.h"
#include "tests/support/PrivateStore.h"
#include "tests/support/ServerDb.h"

#include <QCheckBox>
#include <QPushButton>

#include <memory>
#include <ostream>
#include <vector>

// Failures show names as text, not as UTF-16 units.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace ulvtest {

inline const QString Done = QStringLiteral("处理完成！");

// What the two boxes show and hold, to compare before and after a click.
struct WindowState {
    QStringList olds, news;
    int oldIndex = -1, newIndex = -1;
    QString oldText, newText;
    bool ticked = false, enabled = false;
    bool operator==(const WindowState &o) const {
        return olds == o.olds && news == o.news && oldIndex == o.oldIndex &&
               newIndex == o.newIndex && oldText == o.oldText && newText == o.newText &&
               ticked == o.ticked && enabled == o.enabled;
    }
};

class ClusterProgram {
public:
    // Starts as the program does: the stored data source and login, the
    // connection module, then the rename window when the connection opened.
    // The reports shown until then are in boxes().
    ClusterProgram(const QString &dsn, const QString &user, const QString &password) {
        store_.Write(
            StoreText(("\"ODBCNAME\"=\"" + dsn.toStdString() + "\"\n\"USERNAME\"=\"" +
                       StoredLogin(user) + "\"\n\"PASSWORD\"=\"" + StoredLogin(password) + "\"")
                          .c_str())
                .toStdString());
        ulv::MessageBoxes::ClearCalls();
        ulv::MessageBoxes::ClearAnswers();
        ulv::MessageBoxes::SetNextAnswer(ulv::IDOK); // a failed first load
        ulv::ConnStatus.clear();
        try {
            dm_ = std::make_unique<ulv::TLibDM>();
        } catch (const std::exception &e) {
            openError_ = QString::fromUtf8(e.what());
        }
        if (dm_ && ulv::ConnStatus == ulv::ConnectedStatus) {
            win_ = std::make_unique<ulv::TUlvaneMain>();
            win_->show();
        }
        boxes_ = ulv::MessageBoxes::Calls();
        ulv::MessageBoxes::ClearAnswers();
    }
    ~ClusterProgram() {
        win_.reset();
        dm_.reset();
        ulv::MessageBoxes::ClearAnswers();
    }

    ulv::TUlvaneMain *window() const { return win_.get(); }
    // Why the connection did not open (the startup then shows the
    // parameters window); empty when it opened.
    const QString &openError() const { return openError_; }
    const std::vector<ulv::MessageBoxCall> &boxes() const { return boxes_; }

    // Chooses `from` (the entry at `index` when `from` is null), types `to`
    // and ticks the backup box.
    void choose(const QString &from, const QString &to, int index = -1) {
        ulv::TUlvaneMain &w = *win_;
        if (!from.isNull())
            for (int i = 0; i < w.cbOld->Count(); ++i)
                if (w.cbOld->Item(i) == from)
                    index = i;
        w.cbOld->SetItemIndex(index);
        w.cbNew->setEditText(to);
        if (!w.CheckBox1->isChecked())
            w.CheckBox1->click();
    }
    // choose(), then starts, Yes to the question and OK to the next box:
    // the boxes shown, the question first.
    std::vector<ulv::MessageBoxCall> rename(const QString &from, const QString &to,
                                            int index = -1) {
        choose(from, to, index);
        ulv::TUlvaneMain &w = *win_;
        ulv::MessageBoxes::ClearCalls();
        ulv::MessageBoxes::SetNextAnswer(ulv::IDYES);
        ulv::MessageBoxes::SetNextAnswer(ulv::IDOK);
        w.Button1->click();
        ulv::MessageBoxes::ClearAnswers();
        return ulv::MessageBoxes::Calls();
    }

    WindowState state() const {
        const ulv::TUlvaneMain &w = *win_;
        WindowState s;
        for (int i = 0; i < w.cbOld->Count(); ++i)
            s.olds << w.cbOld->Item(i);
        for (int i = 0; i < w.cbNew->Count(); ++i)
            s.news << w.cbNew->Item(i);
        s.oldIndex = w.cbOld->ItemIndex();
        s.newIndex = w.cbNew->ItemIndex();
        s.oldText = w.cbOld->Text();
        s.newText = w.cbNew->Text();
        s.ticked = w.CheckBox1->isChecked();
        s.enabled = w.Button1->isEnabled();
        return s;
    }

private:
    PrivateStore store_;
    std::unique_ptr<ulv::TLibDM> dm_;
    std::unique_ptr<ulv::TUlvaneMain> win_;
    QString openError_;
    std::vector<ulv::MessageBoxCall> boxes_;
};

} // namespace ulvtest
