// The connection parameters window, shown when the connection failed.
#pragma once

#include "platform/Form.h"

namespace ulv {

class TDbPara : public TForm {
    Q_OBJECT
public:
    explicit TDbPara(QWidget *parent = nullptr);
};

} // namespace ulv
