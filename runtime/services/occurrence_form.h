// The recent-events window.
#pragma once

#include <QDialog>

namespace tarvo {

class TOccurrenceFrm : public QDialog {
    Q_OBJECT
public:
    explicit TOccurrenceFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
