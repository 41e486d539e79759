// The splash window shown while the connection opens.
#pragma once

#include <QWidget>

class QLabel;

namespace ulv {

class TFlash : public QWidget {
    Q_OBJECT
public:
    explicit TFlash(QWidget *parent = nullptr);
    ~TFlash() override;

    // Paints at once: no message loop runs while the connection opens.
    void Refresh();

    QLabel *lbView = nullptr;

    void FormCreate();
};

} // namespace ulv
