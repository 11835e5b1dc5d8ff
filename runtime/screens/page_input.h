// Connects a page form's object controls to the input rules: mouse events of every "NImage" control and of the
// page background go to ObjectInput, whose dialogs, redraws, sends and posted keys this class carries out.
#pragma once

#include "runtime/engine/page_host.h"
#include "runtime/screens/object_input.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

class QMouseEvent;

namespace tarvo {

class ObjectImage;
class ScreenContext;
class TOPDisplay;

// Lives beside its form, not inside it: a page change while an entry dialog is open frees the form under the
// running handler, so this object outlives the form until that handler has returned.
class PageInput : public QObject, private ObjectInputHost {
    Q_OBJECT
public:
    PageInput(ScreenContext& screens, TOPDisplay* form, PageModel& model);
    ~PageInput() override;
    ObjectInput& input() { return input_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Attach(ObjectImage* image);
    template <typename F>
    void Handle(F&& handler);
    void FormGone();
    static InputPress ToPress(const QMouseEvent* event);

    // ObjectInputHost
    bool LinkConnected() const override;
    void SendWordBlock(int area, int address, std::span<const std::uint16_t> words) override;
    void SendBitBlock(int relayArea, int index) override;
    void RedrawObject(int slot) override;
    void ShowPressedLook(int slot) override;
    void PostFunctionKey(int key) override;
    void SetObjectHint(int slot, const QString& hint) override;
    void StartHighlightTimer() override;
    void EndHighlight() override;
    NumericEntryOutcome RunNumericKeypad(const NumericEntryTarget& target) override;
    void RunClockInput(int slot, int kind) override;
    std::optional<int> RunDropDown(const DropDownSource& source, int language, const QRect& screenRect) override;
    std::vector<std::uint16_t> RunTextKeyboard(int slot) override;
    void LSTrendRefresh(int slot) override;
    QPoint ObjectScreenOrigin(int slot) const override;
    QStringList ExtraLanguageLines(int language) const override;
    bool LanguageIsUtf8(int language) const override;
    std::uint64_t PageSerial() const override;

    ScreenContext& screens_;
    QPointer<TOPDisplay> form_;
    const QObject* formObject_; // identity only, never dereferenced
    PageModel& model_;
    ObjectInput input_;
    int depth_ = 0;        // handlers running
    bool orphaned_ = false; // the form is gone
};

} // namespace tarvo
