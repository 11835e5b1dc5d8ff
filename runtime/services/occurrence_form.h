// The recent-events window: the runtime's list of recent events (link connects and losses, load failures) with
// their time stamps, kept in step with the list it shows. "确认事件(&A)" empties the list, "隐藏(&H)" hides the
// window and keeps the rows. Shown, not modally, by the main window.
#pragma once

#include <QDialog>

class QTreeWidget;

namespace tarvo {

class RecentEvents;

class TOccurrenceFrm : public QDialog {
    Q_OBJECT
public:
    // events: the list shown (the runtime context's).
    explicit TOccurrenceFrm(RecentEvents& events, QWidget* parent = nullptr);

    void BitBtnOKClick(); // "确认事件(&A)": removes every row
    void BitBtnNOClick(); // "隐藏(&H)"

    QTreeWidget* Occurrence_ListView = nullptr;

private:
    void SyncRows();

    RecentEvents& events_;
};

} // namespace tarvo
