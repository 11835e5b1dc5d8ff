// The about window. It stays hidden for the whole run; its caption carries this runtime's instance number.
#pragma once

#include <QDialog>

namespace tarvo {

class TVRNDebugAboutFrm : public QDialog {
    Q_OBJECT
public:
    explicit TVRNDebugAboutFrm(QWidget* parent = nullptr);

    // The instance number this runtime runs as (also the caption).
    int Tag = 0;
    void SetInstanceNumber(int number);
};

} // namespace tarvo
