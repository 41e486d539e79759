// Editable drop-down combo box with the selection rules of the operators'
// Windows combo boxes: typing completes to the first entry that begins with
// the text, any other edit deselects, Enter inserts nothing. The item list
// is a plain list model filled in batches, so that large lists stay cheap.
#pragma once

#include <QComboBox>
#include <QStringList>

class QInputMethodEvent;
class QKeyEvent;

namespace ulv {

class TComboItems;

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
    int Count() const;
    QString Item(int index) const;

    // -1 when no entry is selected.
    int ItemIndex() const { return currentIndex(); }
    // Selects the entry and shows its text exactly; outside the list (an
    // empty list included) nothing is selected and the text is emptied.
    void SetItemIndex(int index);
    QString Text() const;

    // First entry in list order that begins with `text`, letters compared
    // without regard to case; -1 when none.
    int FindPrefix(const QString &text) const;

    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height);

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnTextEdited(const QString &text);
    // Moves the selection without touching what the edit field shows.
    void SelectKeepingText(int index);
    bool PopupVisible() const;
    void SyncPopup();
    bool IsTyping(const QKeyEvent *e) const;
    void DeliverToEdit(QEvent *e, bool typing);

    TComboItems *items_;
    int itemHeight_ = 12;
    bool typing_ = false;
};

} // namespace ulv
