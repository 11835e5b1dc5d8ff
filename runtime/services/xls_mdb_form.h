// The lookup table window with its spreadsheet import.
#pragma once

#include <QDialog>

namespace tarvo {

class TXlsMdbFrm : public QDialog {
    Q_OBJECT
public:
    explicit TXlsMdbFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
