// A check box whose whole rectangle takes the mouse, as on the operators'
// platform, where a check box of the design's width ticks wherever it is
// clicked; Qt's takes clicks only on its box and its text.
#pragma once

#include <QCheckBox>

namespace ulv {

// No Q_OBJECT: it adds no signals, and screen readers see a QCheckBox.
class TCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

} // namespace ulv
