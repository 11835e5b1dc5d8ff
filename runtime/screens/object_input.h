// Operator input on a page's objects: hover highlight and hints, presses and releases with their permission and
// touch-enable checks, the entry dialogs, and every write into the images and out to the server.
// The page form forwards its controls' mouse events here; what input needs of the form, the main window and
// the dialogs goes through ObjectInputHost, so the rules can be driven without a window.
#pragma once

#include "runtime/screens/down_list_form.h"
#include "runtime/screens/numeric_key_form.h"

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvo {

class RuntimeContext;

struct PageModel;

class ObjectInputHost {
public:
    virtual ~ObjectInputHost() = default;
    // True while the link client is connected; writes are sent only then.
    virtual bool LinkConnected() const = 0;
    // Message 3 with these words from address, and message 4 with one relay byte of the relay image.
    virtual void SendWordBlock(int area, int address, std::span<const std::uint16_t> words) = 0;
    virtual void SendBitBlock(int relayArea, int index) = 0;
    // Redraws the object's picture in its present state (the kind's refresh routine).
    virtual void RedrawObject(int slot) = 0;
    // The pressed look of a button: its picture's colours inverted.
    virtual void ShowPressedLook(int slot) = 0;
    // Posts a function key to the main window (carried out after this handler returns).
    virtual void PostFunctionKey(int key) = 0;
    virtual void SetObjectHint(int slot, const QString& hint) = 0;
    // The page form's highlight timer (5 s) and its tick, which ends a highlight.
    virtual void StartHighlightTimer() = 0;
    virtual void EndHighlight() = 0;
    // Modal dialogs. Each returns when its dialog has closed. The keypad and the text keyboard give the words they
    // wrote from the object's address on, as they wrote them (none when they wrote nothing); the keypad also tells
    // whether the object's page went while it was open, as target.stillValid told it.
    virtual NumericEntryOutcome RunNumericKeypad(const NumericEntryTarget& target) = 0;
    virtual void RunClockInput(int slot, int kind) = 0;
    virtual std::optional<int> RunDropDown(const DropDownSource& source, int language, const QRect& screenRect) = 0;
    virtual std::vector<std::uint16_t> RunTextKeyboard(int slot) = 0;
    virtual void LSTrendRefresh(int slot) = 0;
    // The object's top-left corner in screen coordinates.
    virtual QPoint ObjectScreenOrigin(int slot) const = 0;
    // Project texts: Language3/4 lines and whether languages 1 and 2 are stored as UTF-8.
    virtual QStringList ExtraLanguageLines(int language) const = 0;
    virtual bool LanguageIsUtf8(int language) const = 0;
    // A number that changes whenever another page is shown: a dialog's entry is dropped when it changed.
    virtual std::uint64_t PageSerial() const = 0;
};

// A mouse event as the handlers see it.
struct InputPress {
    Qt::MouseButton button = Qt::LeftButton;
    Qt::MouseButtons buttons = Qt::LeftButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool doubleClick = false;
    QPoint pos; // within the object's control
};

class ObjectInput {
public:
    // Presses write into the images of the context; the user level and run mode of its state decide what may be
    // pressed.
    ObjectInput(RuntimeContext& context, PageModel& page, ObjectInputHost& host)
        : context_(context), page_(page), host_(host)
    {
    }

    void OrganMouseMove(int slot);
    void OrganOnMouseDown(int slot, const InputPress& press);
    void OrganOnMouseUp(int slot, const InputPress& press);
    // The pointer over the page background ends a highlight.
    void FormMouseMove();
    // The highlight timer's tick.
    void Timer2Timer();

    int highlightedSlot() const { return highlighted_; }

    // The range hint of a numeric object and the state list hint of a state text, in the project language.
    QString RangeHint(int slot) const;
    QString StateListHint(int slot) const;

private:
    bool Permitted(int slot) const;
    bool TouchEnabled(int slot) const;
    bool RefusedAtPress(int slot) const;
    void PressNumeric(int slot);
    void PressStateText(int slot);
    void PressTextEntry(int slot, int count);
    void PressDate(int slot);
    void SwitchBit(int slot, bool press);
    void PressSlider(int slot, const InputPress& press);
    void PressDropDown(int slot);
    void PressMultiState(int slot);
    // Sends count words of the register image from address; the second form sends the words given.
    void SendWords(int area, int address, int count);
    void SendWords(int area, int address, std::span<const std::uint16_t> words);
    void SendBit(int relayArea, int index);
    QString ItemText(int slot, int n, int language) const;

    RuntimeContext& context_;
    PageModel& page_;
    ObjectInputHost& host_;
    int highlighted_ = -1;
    bool keypadOpen_ = false; // the highlight of a numeric object stays while its keypad is open
};

} // namespace tarvo
