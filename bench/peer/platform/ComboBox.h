// The rename window's design built on Qt's own combo box: what a plain Qt
// program showing the same window would have.
#pragma once

#include <QComboBox>

namespace ulv {

class TComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void setItemHeight(int) {} // the design's property; Qt's rows keep theirs
};

} // namespace ulv
