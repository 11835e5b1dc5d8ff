// The database backup window.
#pragma once

#include <QDialog>
#include <QString>

namespace tarvo {

class TDbBuckupFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDbBuckupFrm(QWidget* parent = nullptr);

    // The description of the page list the window was opened from (its file, columns and captions).
    void SetListDescription(const QString& description) { listDescription_ = description; }
    const QString& ListDescription() const { return listDescription_; }

private:
    QString listDescription_;
};

} // namespace tarvo
