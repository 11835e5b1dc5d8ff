// What the screen engine's page forms, lists, memos and entry dialogs share: the runtime's context, what the
// program tells them about the rest of the runtime (the ScreenEnvironment), the entry dialogs and the data list
// the operator selected last. The program builds one beside the RuntimeContext; a test builds its own.
#pragma once

#include "runtime/screens/screen_environment.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace tarvo {

class ProjectLanguageTexts;
class RuntimeContext;
class TClockInputFrm;
class TDataListView;
class TDownListFrm;
class TNumericKeyFrm;
class TTextKeyFrm;

// The entry dialogs, created once at start with the other application windows.
struct EntryDialogs {
    TNumericKeyFrm* numericKey = nullptr;
    TClockInputFrm* clockInput = nullptr;
    TDownListFrm* downList = nullptr;
    TTextKeyFrm* textKey = nullptr;
};

// The loaded project's language lines, which the pages read unless a caller hands in others.
class ProjectLanguageLines final : public LanguageLines {
public:
    explicit ProjectLanguageLines(const ProjectLanguageTexts& texts) : texts_(texts) {}
    QString LanguageLine(int file, int line) const override;

private:
    const ProjectLanguageTexts& texts_;
};

class ScreenContext {
public:
    explicit ScreenContext(RuntimeContext& core);
    ~ScreenContext();
    ScreenContext(const ScreenContext&) = delete;
    ScreenContext& operator=(const ScreenContext&) = delete;

    RuntimeContext& core;
    ScreenEnvironment environment;
    EntryDialogs dialogs;

    // The hint of the data list the operator selected last (a click on the page outside every control empties
    // it), and that list while it exists.
    QString selectedListHint;
    QPointer<TDataListView> enteredList;

    // The numeric keypad a press on the page opened last: while it is shown, the hover highlight stays.
    QPointer<QWidget> shownKeypad;

    // The open and save dialog of the memo boxes' file commands (MemoFileDialog unless a test sets another): the
    // chosen path, empty on Cancel; unset, nothing is chosen.
    std::function<QString(bool save)> memoFileDialog;

    // The picture files whose failure to load has been logged, so each is logged once.
    QSet<QString> picturesLogged;

    // The entry dialogs the program gave; one it gave none of is made on first use and kept.
    TNumericKeyFrm& NumericKey();
    TClockInputFrm& ClockInput();
    TDownListFrm& DownList();
    TTextKeyFrm& TextKey();

private:
    ProjectLanguageLines projectLines_;
    std::unique_ptr<TNumericKeyFrm> ownNumericKey_;
    std::unique_ptr<TClockInputFrm> ownClockInput_;
    std::unique_ptr<TDownListFrm> ownDownList_;
    std::unique_ptr<TTextKeyFrm> ownTextKey_;
};

} // namespace tarvo
