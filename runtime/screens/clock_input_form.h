// The date/time dialog of date and time objects: three spin boxes that set the machine's clock through the
// platform's clock setter. A refused setting is reported, never shown as done. While the system answers, the
// event loop runs on and the dialog stays open with its buttons off.
#pragma once

#include <QDateTime>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace tarvo {

class ScreenKeyboard;

class TClockInputFrm : public QDialog {
    Q_OBJECT
public:
    explicit TClockInputFrm(QWidget* parent = nullptr);

    // The on-screen text keyboard in its free-text use: a click on the hour, minute or a spin box opens it with the
    // box's text; the typed text goes back into the box. None (or nothing typed) leaves the box alone.
    void SetScreenKeyboard(ScreenKeyboard* keyboard) { keyboard_ = keyboard; }

    // Prepares the dialog for an object of kind 10 (date) or 11 (time), from the clock's present time.
    void FormShow(int slot, int kind, const QDateTime& now = QDateTime::currentDateTime());
    void BitBtnOKClick();
    void BitBtnNOClick();

    QSpinBox* spin(int i) const; // 1..3
    QLabel* label(int i) const;  // 2..4 as in the dialog's design
    QLineEdit* timerH() const { return timerH_; }
    QLineEdit* timerM() const { return timerM_; }
    bool hourPanelVisible() const;
    int slot() const { return slot_; }
    // "确定" was pressed and the system has not answered yet.
    bool settingClock() const { return setting_; }

    // Not while the clock is being set: the answer closes the dialog.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EditOnScreen(QLineEdit* box, QSpinBox* spin);
    void ClockSet(bool ok, const QString& reason);

    ScreenKeyboard* keyboard_ = nullptr;
    int slot_ = -1;
    bool setting_ = false;
    int kind_ = 10;
    QDateTime shownAt_;
    QWidget* panel1_ = nullptr;
    QLabel* labels_[3] = {};
    QSpinBox* spins_[3] = {};
    QLineEdit* timerH_ = nullptr;
    QLineEdit* timerM_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* no_ = nullptr;
};

} // namespace tarvo
