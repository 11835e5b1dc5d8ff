// The host window of pop-up window pages.
#pragma once

#include <QDialog>

namespace tarvo {

class TWindowCh : public QDialog {
    Q_OBJECT
public:
    explicit TWindowCh(QWidget* parent = nullptr);
};

} // namespace tarvo
