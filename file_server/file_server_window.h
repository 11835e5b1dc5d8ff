// Relmont's main window.
#pragma once

#include <QMainWindow>

namespace tarvo {

class RelmontWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit RelmontWindow(QWidget* parent = nullptr);
};

} // namespace tarvo
