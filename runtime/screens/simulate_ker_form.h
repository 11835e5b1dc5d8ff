// The function-key panel.
#pragma once

#include <QDialog>

namespace tarvo {

class TSimulateKerFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSimulateKerFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
