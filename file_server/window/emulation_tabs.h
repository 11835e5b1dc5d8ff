// The single-transfer tabs "单传1" .. "单传7" of Relmont's window over the panel emulation's values: each control
// carries the name of the value it edits, writes it when edited, and after every tick shows the values that
// changed, except in the control the operator is typing into.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QTabWidget;
class QWidget;

namespace tarvo::relmont {

class PanelEmulation;

class EmulationTabs : public QObject {
    Q_OBJECT
public:
    EmulationTabs(QTabWidget* tabs, PanelEmulation& emulation);
    // Shows the values as they are now (after a tick or a button).
    void Refresh();

private:
    QWidget* FileTab();
    QWidget* TimePulseTab();
    QWidget* WordsTab();
    QWidget* BitsTab();
    QWidget* RowDeleteTab();
    QWidget* RowAddTab();
    QWidget* ListClearTab();

    QTabWidget* tabs_;
    PanelEmulation& emulation_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace tarvo::relmont
