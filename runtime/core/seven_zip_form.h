// The archive unpacking window of the project loader: shows unpacking progress while a project archive is opened.
#pragma once

#include <QDialog>

namespace tarvo {

class TSevenZipFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSevenZipFrm(QWidget* parent = nullptr);
};

} // namespace tarvo
