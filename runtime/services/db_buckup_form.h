// The database backup window.
#pragma once

#include <QDialog>

namespace tarvo {

class TDbBuckupFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDbBuckupFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
