// The function-key panel: a small always-on-top window with the operator panel's 31 keys, laid out as a
// horizontal or a vertical strip (a double click switches). A key switches to the page that the current page
// assigns to it. Placed beside the main window; in simulation the main window follows it when it is dragged.
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>

class QFrame;
class QPushButton;

namespace tarvo {

class RuntimeContext;
class ScreenCycle;
class TMainForm;

class TSimulateKerFrm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kKeys = 31;

    // The panel of the runtime in context; it places itself beside mainWindow (may be null), which follows it in
    // simulation.
    explicit TSimulateKerFrm(RuntimeContext& context, TMainForm* mainWindow = nullptr, QWidget* parent = nullptr);

    // A key speaks its caption and switches pages through the cycle (null: silent, no page switch).
    void SetCycle(ScreenCycle* cycle) { cycle_ = cycle; }

    // The layout (the window's Tag): 0 horizontal, 1 vertical; the settings' SimulateKer, which the panel shows and
    // a double click edits.
    int layout() const;
    void SetLayout(int layout);
    // Shows the layout of the settings (read from TARVO.ini); another value than 1 is the horizontal one.
    void ShowLayout();

    void FormShow();
    void FormDblClick();
    void BitBtn1Click(int key); // every key, by its number 1..31
    // The place the panel takes beside the main window for its layout.
    QPoint PlaceBesideMainWindow() const;
    // After the panel was dragged: in simulation the main window follows it.
    void MainWindowFollows();

    QFrame* Panel1 = nullptr; // horizontal strip
    QFrame* Panel2 = nullptr; // vertical strip

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void ApplyLayout();

    RuntimeContext& context_;
    ScreenCycle* cycle_ = nullptr;
    QPointer<TMainForm> mainWindow_;
    bool dragging_ = false;
    bool placing_ = false; // the panel places itself: the main window stays
};

} // namespace tarvo
