// One runtime's state: the controller images, the state set up at start, the settings of TARVO.ini, the loaded
// project (header, recipe settings, size tables, screen file, texts), the page model, the picture library, the
// recent events, the macro engine and the post box of the main window. The program builds one in main and hands it by reference to every
// unit that reads or writes it; a test builds its own, so nothing is shared between two of them.
#pragma once

#include "protocol/register_image.h"
#include "protocol/project_settings.h"
#include "runtime/engine/main_message.h"
#include "runtime/engine/page_host.h"
#include "runtime/engine/page_lists.h"
#include "runtime/engine/picture_library.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/recent_events.h"
#include "runtime/engine/registers.h"
#include "runtime/engine/runtime_state.h"
#include "runtime/engine/screen_file_image.h"
#include "runtime/engine/tarvo_settings.h"
#include "protocol/screen_object.h"

#include <memory>
#include <mutex>

namespace tarvo {

class MacroEngine;

class RuntimeContext {
public:
    RuntimeContext();
    ~RuntimeContext();
    RuntimeContext(const RuntimeContext&) = delete;
    RuntimeContext& operator=(const RuntimeContext&) = delete;

private:
    // The page model is large; it lives on the heap so that a context may stand on the stack.
    std::unique_ptr<PageModel> pageModelStore_;

public:
    // The controller images (the RegisterImage and the RelayImage). The receive thread writes them too, element
    // by element with relaxed atomics and without a lock.
    WordImage registers;
    BitImage relays;
    // Held by the receive thread while it appends to the collect ring (area 1 words 25000..25256) and by the macro
    // that takes the collected words, so the two never interleave.
    std::mutex collectRingLock;
    // Set up at start; ThreadIdle is the one member the receive thread writes.
    RuntimeState state;
    // The settings of TARVO.ini (main thread only): read when the main window is first shown, edited by the
    // windows that show them, read by the link client, the cycle and the pages, written when the main window
    // closes.
    TarvoSettings settings;

    // The project loaded last (main thread only): the PLC types of its links, its header, the recipe settings
    // of Extend.bin, the size tables it sets, its screen file with the built-in pages behind it, its language and
    // alarm texts.
    LinkPlcTypes plcTypes;
    ProjectHeader header;
    project::RecipeSettings recipeSettings;
    ScreenSizeTable screenSizes;
    SizeTables sizeTables;
    ScreenFileImage screenFile;
    BuiltInPagesSource builtInPages;
    ProjectLanguageTexts texts;

    // The page decoded last, the list numbers of its record and alarm lists, and the serial that tells a page
    // gone under a box.
    PageModel& pageModel;
    PageListIndexes pageLists;
    PageSerial pageSerial;

    // The picture library Vistrel.Dat and the recent-events list.
    PictureLibrary pictures;
    RecentEvents events;

private:
    // The macro engine lives on the heap too, so that only the units that run macros include it.
    std::unique_ptr<MacroEngine> macroStore_;

public:
    // The project's macros, run over the images above.
    MacroEngine& macros;

    // The main window's message queue; any thread posts into it.
    MainMessagePost mainMessages;

    // The current project language (system word 8200); a value outside 0..3 counts as 0.
    int CurrentLanguage() const;
};

} // namespace tarvo
