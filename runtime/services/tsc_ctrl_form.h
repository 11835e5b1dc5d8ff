// The bar-code label printing window.
#pragma once

#include <QDialog>

namespace tarvo {

class TTSCCtrlFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTSCCtrlFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
