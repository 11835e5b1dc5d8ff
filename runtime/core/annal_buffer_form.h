// The record buffer window: the record list and its database choice.
#pragma once

#include <QDialog>

namespace tarvo {

class TAnnalBufferFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAnnalBufferFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
