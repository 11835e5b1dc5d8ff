// The project source extraction window.
#pragma once

#include <QDialog>

namespace tarvo {

class TExOP6Frm : public QDialog {
    Q_OBJECT
public:
    explicit TExOP6Frm(QWidget* parent = nullptr);
};

} // namespace tarvo
