// The on-screen text and pinyin keyboard.
#pragma once

#include <QDialog>

namespace tarvo {

class TTextKeyFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTextKeyFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
