// Flashor's main window.
#pragma once

#include <QMainWindow>

namespace tarvo {

class FlashorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit FlashorWindow(QWidget* parent = nullptr);
};

} // namespace tarvo
