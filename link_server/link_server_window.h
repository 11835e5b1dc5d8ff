// Meridan's main window.
#pragma once

#include <QMainWindow>

namespace tarvo {

class MeridanWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MeridanWindow(QWidget* parent = nullptr);
};

} // namespace tarvo
