/*
 * Builds TClockInputFrm in code from three parts: an hour and minute panel that FormShow hides,
 * three labelled spin boxes that FormShow fills for a date (kind 10) or otherwise a time, and the
 * OK and cancel buttons. BitBtnOKClick joins the spin values with the part of shownAt_ they do not
 * edit and checks that the result is valid. It then hands the time to platform::SystemClock
 * without waiting. setting_ blocks a second OK and any rejection until ClockSet receives the
 * answer and accepts the dialog. The event filter opens the on-screen keyboard on a click in any
 * of the five edits and limits the hour and minute boxes to digits and editing keys.
 */
#include "runtime/screens/clock_input_form.h"

#include "platform/core/system_clock.h"
#include "platform/media/notifier.h"
#include "runtime/engine/screen_keyboard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarvo {

TClockInputFrm::TClockInputFrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ClockInputFrm"));
    setWindowTitle(QStringLiteral("请输入:"));
    auto* layout = new QVBoxLayout(this);

    panel1_ = new QWidget(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    auto* hours = new QHBoxLayout(panel1_);
    hours->addWidget(new QLabel(QStringLiteral("24小时制"), panel1_));
    timerH_ = new QLineEdit(panel1_);
    timerH_->setObjectName(QStringLiteral("TimerH"));
    timerM_ = new QLineEdit(panel1_);
    timerM_->setObjectName(QStringLiteral("TimerM"));
    for (QLineEdit* e : {timerH_, timerM_}) {
        e->setMaxLength(2);
        e->installEventFilter(this);
        hours->addWidget(e);
    }
    // Typing the second hour digit moves focus to the minute box.
    connect(timerH_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.size() == 2)
            timerM_->setFocus();
    });
    layout->addWidget(panel1_);

    auto* panel3 = new QWidget(this);
    panel3->setObjectName(QStringLiteral("Panel3"));
    auto* fields = new QHBoxLayout(panel3);
    for (int i = 0; i < 3; ++i) {
        labels_[i] = new QLabel(panel3);
        labels_[i]->setObjectName(QStringLiteral("Label%1").arg(i + 2));
        spins_[i] = new QSpinBox(panel3);
        spins_[i]->setObjectName(QStringLiteral("SpinEdit%1").arg(i + 1));
        // The spin box's inner line edit is filtered so that a click in it can open the keyboard.
        // If no editor is found, that spin simply gets no keyboard.
        if (auto* editor = spins_[i]->findChild<QLineEdit*>())
            editor->installEventFilter(this);
        fields->addWidget(labels_[i]);
        fields->addWidget(spins_[i]);
    }
    layout->addWidget(panel3);

    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setObjectName(QStringLiteral("BitBtnOK"));
    no_ = new QPushButton(QStringLiteral("取消"), this);
    no_->setObjectName(QStringLiteral("BitBtnNO"));
    buttons->addWidget(ok_);
    buttons->addWidget(no_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &TClockInputFrm::BitBtnOKClick);
    connect(no_, &QPushButton::clicked, this, &TClockInputFrm::BitBtnNOClick);
    // With SetFixedSize the dialog takes its layout's size, so it follows the label texts that
    // FormShow sets.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The indexes follow the dialog's design numbering: spin(1) is spins_[0], and label(2) is
// labels_[0].
QSpinBox* TClockInputFrm::spin(int i) const { return spins_[i - 1]; }
QLabel* TClockInputFrm::label(int i) const { return labels_[i - 2]; }
bool TClockInputFrm::hourPanelVisible() const { return !panel1_->isHidden(); }

void TClockInputFrm::FormShow(int slot, int kind, const QDateTime& now)
{
    slot_ = slot;
    kind_ = kind;
    shownAt_ = now;
    // The hour panel is hidden on every show, so hourPanelVisible is false after FormShow.
    panel1_->hide();
    struct Row { const char* label; int max; int min; };
    static const Row date[3] = {{"年/Year", 2099, 1901}, {"月/Mon.", 12, 1}, {"日/Day", 31, 1}};
    static const Row time[3] = {{"时/Hour", 23, 0}, {"分/Min.", 59, 0}, {"秒/Sec.", 59, 0}};
    // Any kind other than 10 takes the time rows.
    const Row* rows = kind == 10 ? date : time;
    const int values[3] = {kind == 10 ? now.date().year() : now.time().hour(),
                           kind == 10 ? now.date().month() : now.time().minute(),
                           kind == 10 ? now.date().day() : now.time().second()};
    for (int i = 0; i < 3; ++i) {
        labels_[i]->setText(QString::fromUtf8(rows[i].label));
        // The range is set before the value so that the value is not clamped to the previous
        // kind's range. For example, if year 2024 were set under the time range 0..59, it would
        // become 59.
        spins_[i]->setRange(rows[i].min, rows[i].max);
        spins_[i]->setValue(values[i]);
    }
}

void TClockInputFrm::BitBtnOKClick()
{
    if (setting_)
        return;
    // The part that is not edited comes from shownAt_, so the clock gets the date or time of day
    // as it was at FormShow, not at the press.
    QDateTime target;
    if (kind_ == 10)
        target = QDateTime(QDate(spins_[0]->value(), spins_[1]->value(), spins_[2]->value()),
                           QTime(shownAt_.time().hour(), shownAt_.time().minute(), shownAt_.time().second()));
    else
        target = QDateTime(shownAt_.date(), QTime(spins_[0]->value(), spins_[1]->value(), spins_[2]->value()));
    // The day spin allows 31 in every month. A date such as Feb 31 makes the QDate invalid and is
    // caught here, and the dialog stays open.
    if (!target.isValid()) {
        platform::Notify().message(QStringLiteral("TARVO"), QStringLiteral("日期时间无效 ！"),
                                   platform::BoxIcon::Warning);
        return;
    }
    // Until ClockSet runs, both buttons are off and reject does nothing, so Escape and the close
    // button cannot end the dialog either.
    setting_ = true;
    ok_->setEnabled(false);
    no_->setEnabled(false);
    // The call returns at once; the answer arrives later through the lambda, which passes it to
    // ClockSet.
    platform::SystemClock().setLocalTime(target, this,
                                         [this](bool ok, const QString& reason) { ClockSet(ok, reason); });
}

void TClockInputFrm::ClockSet(bool ok, const QString& reason)
{
    setting_ = false;
    ok_->setEnabled(true);
    no_->setEnabled(true);
    if (!ok) {
        // The machine refused the new time: say so instead of closing as if it had been set.
        platform::Notify().message(QStringLiteral("TARVO"), QStringLiteral("设置系统时间失败 ！\r") + reason,
                                   platform::BoxIcon::Warning);
    }
    // The dialog is accepted after every answer, with a failure reported first.
    accept();
}

void TClockInputFrm::BitBtnNOClick() { reject(); }

void TClockInputFrm::reject()
{
    if (!setting_)
        QDialog::reject();
}

void TClockInputFrm::EditOnScreen(QLineEdit* box, QSpinBox* spin)
{
    if (!keyboard_)
        return;
    const auto text = keyboard_->EditTextOnScreen(box->text(), false);
    if (!text)
        return;
    box->setText(*text);
    // interpretText commits the typed text to the spin's value at once, so a following OK reads
    // it.
    if (spin)
        spin->interpretText();
    box->selectAll();
}

bool TClockInputFrm::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && event->type() == QEvent::MouseButtonRelease) {
        // A click in a spin's editor opens the keyboard for that spin, and the event still goes on
        // to the base filter.
        for (QSpinBox* spin : spins_)
            if (edit->parent() == spin)
                EditOnScreen(edit, spin);
        if (edit == timerH_ || edit == timerM_)
            EditOnScreen(edit, nullptr);
    }
    if (edit && (edit == timerH_ || edit == timerM_)) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            const bool digit = text.size() == 1 && text[0] >= '0' && text[0] <= '9';
            const bool edit_key = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab ||
                                  key->key() == Qt::Key_Left || key->key() == Qt::Key_Right;
            if (!digit && !edit_key)
                return true; // only digits and backspace reach the hour and minute boxes
        } else if (event->type() == QEvent::FocusOut) {
            // When a box loses focus without two characters, it gets a leading "0": "7" becomes
            // "07", and an empty box becomes "0".
            if (edit->text().size() != 2)
                edit->setText(QStringLiteral("0") + edit->text());
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tarvo
