// The department rename window.
#pragma once

#include "platform/Form.h"

namespace ulv {

class TUlvaneMain : public TForm {
    Q_OBJECT
public:
    explicit TUlvaneMain(QWidget *parent = nullptr);
};

} // namespace ulv
