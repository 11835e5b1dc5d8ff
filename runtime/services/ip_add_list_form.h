// The run-options window with the server list.
#pragma once

#include <QDialog>

namespace tarvo {

class TIPaddListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TIPaddListFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
