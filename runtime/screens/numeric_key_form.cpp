/*
 * A modal keypad that puts a typed number into registers. FormShow has to come first: it stores
 * the target, shows the current value, reads the limits and turns the point and minus keys on or
 * off. The digit, point, minus, clear and delete keys edit text_. 确定 checks that text against the
 * limits, writes its encoded words into the register area and accepts. fresh_ makes the first key
 * replace the shown value. Every way out records whether the target's page went away, and a
 * password target shows stars and is never spoken.
 */
#include "runtime/screens/numeric_key_form.h"

#include "platform/media/notifier.h"
#include "runtime/core/screen_cycle.h"
#include "runtime/engine/fixed_decimal.h"
#include "runtime/engine/number_format.h"
#include "runtime/engine/numeric_entry.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/screen_context.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {
namespace {

// A text of 10 characters still takes a digit, so the text can reach 11 characters.
constexpr int kMaxTextBeforeKey = 10; // a key still appends while the text has at most this many characters

bool IsTypeTwelveLink(const RuntimeContext& context, int area)
{
    // Passed to NumericEntryWords to choose the word order for areas of this PLC type.
    return PlcTypeOfArea(context.plcTypes, area) == kHighWordFirstPlcType;
}

std::int64_t ComposeValue(const RuntimeContext& context, int area, int address, int format)
{
    // Format 0 is one 16-bit word; any other format reads two words through ReadRegisterLong.
    if (format == 0)
        return context.registers.get(area, address);
    return ReadRegisterLong(context.registers, context.plcTypes, area, address);
}

} // namespace

TNumericKeyFrm::TNumericKeyFrm(RuntimeContext& context, QWidget* parent) : QDialog(parent), context_(context)
{
    setObjectName(QStringLiteral("NumericKeyFrm"));
    setWindowTitle(QStringLiteral("请输入:"));
    setFixedSize(330, 264);
    setStyleSheet(QStringLiteral("QDialog { background: silver; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    panel_ = new QLabel(this);
    panel_->setObjectName(QStringLiteral("INstr_Show"));
    panel_->setFixedHeight(36);
    panel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont big = panel_->font();
    big.setPixelSize(29);
    big.setBold(true);
    panel_->setFont(big);
    layout->addWidget(panel_);
    range_ = new QLabel(this);
    range_->setObjectName(QStringLiteral("Label1"));
    range_->setAlignment(Qt::AlignCenter);
    range_->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(range_);

    auto* grid = new QGridLayout;
    struct Key { const char* caption; const char* name; };
    static const Key keys[4][4] = {
        {{"7", "Button1"}, {"8", "Button2"}, {"9", "Button4"}, {"清空", "Button11"}},
        {{"4", "Button6"}, {"5", "Button7"}, {"6", "Button9"}, {"取消", "Button14"}},
        {{"1", "Button12"}, {"2", "Button13"}, {"3", "Button15"}, {"删除", "Button5"}},
        {{".", "Button3"}, {"0", "Button16"}, {"-", "Button10"}, {"确定", "Button8"}},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const QString caption = QString::fromUtf8(keys[r][c].caption);
            auto* b = new QPushButton(caption, this);
            b->setObjectName(QString::fromLatin1(keys[r][c].name));
            b->setFixedSize(78, 50);
            b->setAutoDefault(false);
            grid->addWidget(b, r, c);
            // Keys are told apart by caption; the only caption that reaches the last branch is 确定,
            // made the default button so that Enter confirms.
            if (caption.size() == 1 && caption[0].isDigit())
                connect(b, &QPushButton::clicked, this, [this, caption] { Button7Click(caption[0]); });
            else if (caption == ".")
                point_ = b, connect(b, &QPushButton::clicked, this, &TNumericKeyFrm::Button3Click);
            else if (caption == "-")
                minus_ = b, connect(b, &QPushButton::clicked, this, &TNumericKeyFrm::Button10Click);
            else if (caption == "清空")
                connect(b, &QPushButton::clicked, this, &TNumericKeyFrm::Button11Click);
            else if (caption == "删除")
                connect(b, &QPushButton::clicked, this, &TNumericKeyFrm::Button5Click);
            else if (caption == "取消")
                connect(b, &QPushButton::clicked, this, &TNumericKeyFrm::Button14Click);
            else {
                b->setDefault(true);
                connect(b, &QPushButton::clicked, this, &TNumericKeyFrm::Button8Click);
            }
        }
    layout->addLayout(grid);
}

void TNumericKeyFrm::FormShow(const NumericEntryTarget& target)
{
    target_ = target;
    fresh_ = true;
    pageGone_ = false;
    writtenWords_.clear();
    // The point key works only with decimals, and the minus key only for a signed target (flag2).
    point_->setEnabled(decimals() > 0);
    minus_->setEnabled(target_.flag2);

    const int a = area();
    const int f = format();
    const std::int64_t v = ComposeValue(context_, a, target_.address, f);
    qint64 shown = 0;
    // Format 2 is a float.
    if (f == 2) {
        // Float objects show the value scaled up by the decimals; a value that is no number starts as 0.
        shown = ScaledFloat(static_cast<std::uint32_t>(v), decimals()).value_or(0);
    } else if (target_.flag2) {
        // A signed target reads the raw bits at its width: 0xFFFF in format 0 becomes -1, and
        // 0xFFFFFFFE in format 1 becomes -2. An unsigned target takes the value as read.
        shown = f == 0 ? static_cast<qint64>(static_cast<std::int16_t>(v))
                       : static_cast<qint64>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    } else {
        shown = v; // unsigned 16 or 32 bits
    }
    INstrShow(FormatFixedDecimal(shown, decimals()));

    // Word3 bit 2 makes the minimum the register at param2 instead of the number param2; flag3
    // likewise reads the maximum from the register at param1.
    minimum_ = (target_.word3 & 0x4) ? ComposeValue(context_, a, target_.param2, f) : target_.param2;
    maximum_ = target_.flag3 ? ComposeValue(context_, a, target_.param1, f) : target_.param1;
    // A signed object takes limits read from registers as signed numbers of its own width, as it takes its value.
    if (target_.flag2 && f == 0) {
        // For format 0 both limits are narrowed, even constant ones; for format 1 only the limits
        // read from registers are.
        minimum_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(minimum_));
        maximum_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(maximum_));
    } else if (target_.flag2 && f == 1) {
        if (target_.word3 & 0x4)
            minimum_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(minimum_));
        if (target_.flag3)
            maximum_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(maximum_));
    }
    range_->setText(rangeText());
}

QString TNumericKeyFrm::rangeText() const
{
    // Both limits use the same decimals as the value.
    return FormatFixedDecimal(minimum_, decimals()) + "~" + FormatFixedDecimal(maximum_, decimals());
}

bool TNumericKeyFrm::pointEnabled() const { return point_->isEnabled(); }
bool TNumericKeyFrm::minusEnabled() const { return minus_->isEnabled(); }

QString TNumericKeyFrm::shownText() const { return panel_->text(); }

void TNumericKeyFrm::INstrShow(const QString& text)
{
    text_ = text;
    panel_->setToolTip(text);
    panel_->setText((target_.word3 & 0x8) ? QString(text.size(), '*') : text);
}

void TNumericKeyFrm::beginKey()
{
    // The first key after FormShow clears the shown value, so typing replaces it and does not
    // append to it.
    if (fresh_)
        INstrShow(QString());
    fresh_ = false;
}

void TNumericKeyFrm::say(const QString& text)
{
    // A password object's keys are never spoken.
    if (cycle_ && !(target_.word3 & 0x8))
        cycle_->Speak(text);
}

void TNumericKeyFrm::Button7Click(QChar digit)
{
    beginKey();
    // Past the limit the digit is dropped, yet it is still shown and spoken.
    if (text_.size() <= kMaxTextBeforeKey)
        text_ += digit;
    INstrShow(text_);
    say(QString(digit));
}

void TNumericKeyFrm::Button3Click()
{
    beginKey();
    // Only one point is accepted, and only while the shown text is below the length limit.
    if (!text_.contains('.') && shownText().size() < kMaxTextBeforeKey)
        text_ = shownText().isEmpty() ? QStringLiteral("0") : text_ + '.';
    INstrShow(text_);
    say(QStringLiteral("点"));
}

void TNumericKeyFrm::Button10Click()
{
    beginKey();
    // Minus is accepted only as the first character.
    if (text_.isEmpty())
        text_ = QStringLiteral("-");
    INstrShow(text_);
    say(QStringLiteral("负"));
}

void TNumericKeyFrm::Button11Click()
{
    // Clearing empties text_ through INstrShow but leaves fresh_ as it is.
    INstrShow(QString());
    say(QStringLiteral("清空"));
}

void TNumericKeyFrm::Button5Click()
{
    // Deleting from an empty text leaves it empty.
    text_.chop(1);
    INstrShow(text_);
    say(QStringLiteral("删除"));
}

void TNumericKeyFrm::Button14Click() { reject(); }

void TNumericKeyFrm::Button8Click()
{
    // The one look at the page on the way of "确定": once it has gone, the entry is dropped whatever was typed.
    if (target_.stillValid && !target_.stillValid()) {
        pageGone_ = true;
        QDialog::done(Rejected);
        return;
    }
    // The check uses the same decimals and limits as FormShow. Either refusal clears the panel and
    // keeps the dialog open.
    const NumericEntryCheck entry = CheckNumericEntry(text_, pointEnabled(), decimals(), minimum_, maximum_);
    if (entry.refusal != NumericEntryRefusal::None) {
        const QString text = entry.refusal == NumericEntryRefusal::NotANumber ? QStringLiteral("设定值超限 ！")
                                                                              : QStringLiteral("输入不在范围内 ！");
        platform::Notify().message(QStringLiteral("TARVO"), text, platform::BoxIcon::Warning);
        INstrShow(QString());
        return;
    }
    std::vector<std::uint16_t> words =
        NumericEntryWords(entry.value, format(), decimals(), IsTypeTwelveLink(context_, area()));
    WordImage& image = context_.registers;
    for (std::size_t i = 0; i < words.size(); ++i)
        image.set(area(), target_.address + static_cast<int>(i), words[i]);
    writtenWords_ = std::move(words);
    // The base done is called so the override does not look at the page a second time; pageGone_
    // stays false.
    QDialog::done(Accepted);
}

void TNumericKeyFrm::done(int result)
{
    // Any other way out (取消, Esc, the window closed) looks at the page once, here.
    pageGone_ = target_.stillValid && !target_.stillValid();
    QDialog::done(result);
}

} // namespace tarvo
