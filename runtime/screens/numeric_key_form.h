// The numeric keypad: a modal dialog that enters a number for a numeric object, checks it against the object's
// range and writes it into the register image in the object's value format.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace tarvo {

class RuntimeContext;
class ScreenCycle;

// What the keypad needs of its object, copied when the keypad opens.
struct NumericEntryTarget {
    int slot = 0;
    std::uint8_t areaFormat = 0; // high nibble area, low nibble value format (0 16-bit, 1 32-bit, 2 float)
    int address = 0;
    std::uint16_t word1 = 0;     // low byte: decimals
    std::uint16_t word3 = 0;     // bit 2: minimum from a register; bit 3: password object
    bool flag2 = false;          // signed object
    bool flag3 = false;          // maximum from a register
    std::int32_t param1 = 0;     // maximum (or its register address)
    std::int32_t param2 = 0;     // minimum (or its register address)
    // False once the object's page is gone. The keypad asks it once as it closes ("确定" before it writes): the
    // entry is then dropped.
    std::function<bool()> stillValid;
};

// What a closed keypad leaves: whether its object's page had gone by then (it then wrote nothing), and the words
// it wrote from the object's address on, as it wrote them (none when it wrote nothing).
struct NumericEntryOutcome {
    bool pageGone = false;
    std::vector<std::uint16_t> written;
};

class TNumericKeyFrm : public QDialog {
    Q_OBJECT
public:
    // Writes the entered value into the images of the context.
    explicit TNumericKeyFrm(RuntimeContext& context, QWidget* parent = nullptr);

    // Speaks a key's text through the cycle (null: silent).
    void SetCycle(ScreenCycle* cycle) { cycle_ = cycle; }

    // Prepares the keypad for an object: value, range, enabled keys. Call before exec().
    void FormShow(const NumericEntryTarget& target);

    // Keys.
    void Button7Click(QChar digit); // every digit key
    void Button3Click();            // "."
    void Button10Click();           // "-"
    void Button11Click();           // "清空"
    void Button5Click();            // "删除"
    void Button14Click();           // "取消"
    void Button8Click();            // "确定"

    void INstrShow(const QString& text);

    // What the panel holds: the true text and the shown caption (stars for a password object).
    QString trueText() const { return text_; }
    QString shownText() const;
    QString rangeText() const;
    std::int64_t minimum() const { return minimum_; }
    std::int64_t maximum() const { return maximum_; }
    bool pointEnabled() const;
    bool minusEnabled() const;
    // True once "确定" wrote a value.
    bool written() const { return !writtenWords_.empty(); }
    // The words "确定" wrote from the object's address on, as it wrote them; empty when it wrote nothing.
    const std::vector<std::uint16_t>& writtenWords() const { return writtenWords_; }
    int slot() const { return target_.slot; }
    // True once the keypad closed after its object's page had gone.
    bool pageGone() const { return pageGone_; }

    // Every way the keypad closes but a written "确定" comes here.
    void done(int result) override;

private:
    RuntimeContext& context_;
    ScreenCycle* cycle_ = nullptr;
    void beginKey();
    void say(const QString& text);
    int decimals() const { return target_.word1 & 0xFF; }
    int format() const { return target_.areaFormat & 0x0F; }
    int area() const { return target_.areaFormat >> 4; }

    NumericEntryTarget target_;
    QString text_;
    bool fresh_ = true;
    bool pageGone_ = false;
    std::vector<std::uint16_t> writtenWords_;
    std::int64_t minimum_ = 0;
    std::int64_t maximum_ = 0;
    QLabel* panel_ = nullptr;
    QLabel* range_ = nullptr;
    QPushButton* point_ = nullptr;
    QPushButton* minus_ = nullptr;
};

} // namespace tarvo
