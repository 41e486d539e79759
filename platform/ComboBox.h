// Editable drop-down combo box with the selection rules of the operators'
// Windows combo boxes: typing completes to the first entry that begins with
// the text, any other edit deselects, Enter inserts nothing. The entries
// are a TNameList (platform/NameList), whose characters two boxes may
// share.
#pragma once

#include "platform/EditState.h"

#include <QComboBox>
#include <QStringList>
#include <QStringView>

#include <vector>

class QInputMethodEvent;
class QKeyEvent;

namespace ulv {

class TItemHeightDelegate;
class TNameList;

class TComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ itemHeight WRITE setItemHeight)
public:
    explicit TComboBox(QWidget *parent = nullptr);
    ~TComboBox() override;

    // Empties the list; the text stays, nothing is selected.
    void Clear();
    // Appends at the end; neither selection nor text moves.
    void Add(const QString &item);
    void AddItems(const QStringList &items);
    // Text that lies in the characters this box holds (an ItemView of this
    // box or of one sharing them) is not copied again.
    void AddViews(const std::vector<QStringView> &items);
    int Count() const;
    QString Item(int index) const;
    // The entry's characters in place; valid until the next Add or Clear of
    // any box sharing them.
    QStringView ItemView(int index) const;

    // From now until the next Clear this box's entries are kept in the
    // characters of `other`, so that entries made from another's entries
    // (by ItemView) cost no second copy. The box must be empty.
    void ShareTextWith(TComboBox &other);
    // Gives back the room kept for entries still to come; for the end of a
    // load.
    void Squeeze();

    // -1 when no entry is selected.
    int ItemIndex() const { return currentIndex(); }
    // Selects the entry and shows its text exactly; outside the list (an
    // empty list included) nothing is selected and the text is emptied.
    void SetItemIndex(int index);
    QString Text() const;

    // First entry in list order that begins with `text`, letters compared
    // without regard to case; -1 when none.
    int FindPrefix(QStringView text) const;

    // Whose letters the typed part shows once completed; as typed unless
    // set otherwise.
    void SetCompletionLetters(TCompletionLetters letters) { letters_ = letters; }

    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height);

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *e) override;

private:
    void OnTextEdited(const QString &text);
    // Moves the selection without touching what the edit field shows.
    void SelectKeepingText(int index);
    bool PopupVisible() const;
    void SyncPopup();
    bool IsTyping(const QKeyEvent *e) const;
    void DeliverToEdit(QEvent *e, bool typing);
    // Width of the dropped-down list that shows its widest entry whole.
    int PopupWidth();
    void PlacePopup();

    TNameList *items_;
    TItemHeightDelegate *delegate_;
    int itemHeight_ = 12;
    bool typing_ = false;
    TCompletionLetters letters_ = TCompletionLetters::Typed;
    int popupWidth_ = -1; // -1: to be measured
};

} // namespace ulv
