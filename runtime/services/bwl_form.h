// The run memo window.
#pragma once

#include <QDialog>

namespace tarvo {

class TBWLFrm : public QDialog {
    Q_OBJECT
public:
    explicit TBWLFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
