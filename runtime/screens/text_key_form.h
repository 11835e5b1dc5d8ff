// The on-screen text keyboard: digits, lower and upper case letters, symbols, and Chinese characters chosen by
// pinyin. It serves character-string and letter objects of a page (it writes their registers itself; the caller
// sends them) and any window that wants free text (the host box, the login and user windows, the date dialog).
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;

namespace tarvo {

class RuntimeContext;
class ScreenCycle;

// What the keyboard needs of its object, copied when it opens.
struct TextEntryTarget {
    int slot = 0;
    int kind = 0;                  // 9 character string, 31 letters
    int areaFormat = 0;            // characters of a string; for letters 0 one word, 1 two words
    int address = 0;
    std::uint16_t word3 = 0;       // area = word3 >> 2
    QString letters;               // letters the object shows (kind 31)
    // Checked before "确定" writes: false once the object's page is gone, and the entry is then dropped.
    std::function<bool()> stillValid;
};

class TTextKeyFrm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kKeys = 38;
    static constexpr int kCandidatesPerPage = 8;
    static constexpr int kFreeTextBytes = 100;
    static constexpr int kLongestSyllable = 6;

    // Writes an object's entered text into the images of the context.
    explicit TTextKeyFrm(RuntimeContext& context, QWidget* parent = nullptr);

    // Speaks a text through the cycle (null: silent).
    void SetCycle(ScreenCycle* cycle) { cycle_ = cycle; }

    // Free text: shows the keyboard modally with text and returns the typed text, or nothing when cancelled.
    // A secret entry (a password) shows dots, speaks no key and no letter of it.
    std::optional<QString> EditText(const QString& text, bool secret = false);
    // An object: shows the keyboard modally; "确定" writes the object's registers. Gives the words it wrote from
    // the object's address on (none when it wrote nothing).
    std::vector<std::uint16_t> EditObject(const TextEntryTarget& target);

    // The preparing halves of the two uses (the keyboard is then shown by the caller, or tests click it).
    void ShowFreeText(const QString& text, bool secret = false);
    void ShowForObject(const TextEntryTarget& target);

    // Handlers.
    void ButtonNextClick(bool byUser = true); // ">>": next mode
    void KeyClick(int key);                   // Button1 .. Button38, 1-based
    void BlankeyClick();                      // the space key
    void BitBtn1Click();                      // "删除"
    void BitBtn2Click();                      // "清空"
    void BitBtnOKClick();                     // "确定"
    void BitBtn3Click();                      // shows the input-method panel
    void Button39Click();                     // "启动输入法"
    void Button40Click();                     // "关闭输入法"
    void PopPinYinStr();

    // State, for the caller and tests.
    int mode() const { return mode_; }
    QString text() const;
    QString syllable() const { return syllable_; }
    int candidatePage() const { return page_; }
    QString keyCaption(int key) const;
    int maximumBytes() const { return maxBytes_; }
    bool wrote() const { return wrote_; }
    const std::vector<std::uint16_t>& writtenWords() const { return writtenWords_; }
    // The result of a free-text use ("确定" puts the text there; "取消" leaves it as it was).
    QString hintText() const { return hint_; }

    // Switches an input method on; `done` gets 1 when the named one was activated, else 0 (with a message when it
    // is unknown). Both answer through the event loop.
    static void funOpenIME(const QString& name, std::function<void(int)> done = {});
    static void pcdCloseIME();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    RuntimeContext& context_;
    ScreenCycle* cycle_ = nullptr;
    enum class Use { FreeText, Object };
    void SetModeCaptions();
    void ResetSyllableCaption();
    void LookUpCandidates();
    void TypeCaption(const QString& caption);
    void FitEdit();
    void FocusEditEnd();
    void Say(const QString& text);
    void SetLetterOnlyKeys(bool lettersOnly);
    int Area() const { return target_.word3 >> 2; }

    QLineEdit* Edit1 = nullptr;
    std::array<QPushButton*, kKeys> keys_{};
    QPushButton* Blankey = nullptr;
    QPushButton* ButtonNext = nullptr;
    QFrame* Panel1 = nullptr;
    QComboBox* ComboBox1 = nullptr;

    Use use_ = Use::FreeText;
    TextEntryTarget target_;
    int mode_ = 1;
    bool fresh_ = false;
    bool secret_ = false;
    bool wrote_ = false;
    std::vector<std::uint16_t> writtenWords_;
    int maxBytes_ = kFreeTextBytes;
    QString hint_;
    QString syllable_;
    QString candidates_;
    int page_ = 0;
};

} // namespace tarvo
