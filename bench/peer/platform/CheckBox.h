// The rename window's design built on Qt's own check box: what a plain Qt
// program showing the same window would have.
#pragma once

#include <QCheckBox>

namespace ulv {

class TCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
};

} // namespace ulv
