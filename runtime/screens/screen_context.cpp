/*
 * Builds the screen context over the runtime's context: the constructor installs the font
 * substitutions and points the environment's language lines at the project's own, and each dialog
 * accessor returns the program's dialog or one made on first use.
 */
#include "runtime/screens/screen_context.h"

#include "runtime/engine/runtime_context.h"
#include "runtime/screens/clock_input_form.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/down_list_form.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/memo_object.h"
#include "runtime/screens/numeric_key_form.h"
#include "runtime/screens/text_key_form.h"

namespace tarvo {

namespace {

// A given object wins; otherwise one is made from args on the first call, and that same one is
// returned on every later call.
template <typename T, typename... Args>
T& GivenOrOwn(T* given, std::unique_ptr<T>& own, Args&... args)
{
    if (given)
        return *given;
    if (!own)
        own = std::make_unique<T>(args...);
    return *own;
}

} // namespace

QString ProjectLanguageLines::LanguageLine(int file, int line) const { return texts_.languageText(file, line); }

ScreenContext::ScreenContext(RuntimeContext& core)
    : core(core), memoFileDialog(MemoFileDialog), projectLines_(core.texts)
{
    InstallFontSubstitutions();
    environment.languageLines = &projectLines_;
}

// Defined here, where the dialog types are complete, so the unique_ptrs can delete them.
ScreenContext::~ScreenContext() = default;

TNumericKeyFrm& ScreenContext::NumericKey() { return GivenOrOwn(dialogs.numericKey, ownNumericKey_, core); }
TClockInputFrm& ScreenContext::ClockInput() { return GivenOrOwn(dialogs.clockInput, ownClockInput_); }
TDownListFrm& ScreenContext::DownList() { return GivenOrOwn(dialogs.downList, ownDownList_); }
TTextKeyFrm& ScreenContext::TextKey() { return GivenOrOwn(dialogs.textKey, ownTextKey_, core); }

} // namespace tarvo
