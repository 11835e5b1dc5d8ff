// TARVO's main window.
#pragma once

#include <QMainWindow>

namespace tarvo {

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
};

} // namespace tarvo
