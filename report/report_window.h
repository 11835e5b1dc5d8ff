// Tabrix's main window.
#pragma once

#include <QMainWindow>

namespace tarvo {

class TabrixWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TabrixWindow(QWidget* parent = nullptr);
};

} // namespace tarvo
