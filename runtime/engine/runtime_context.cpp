/*
 * Builds the context's images and its heap-held page model and macro engine, and maps the language
 * word onto 0..3.
 */
#include "runtime/engine/runtime_context.h"

#include "runtime/engine/built_in_pages.h"
#include "runtime/engine/macro_engine.h"

namespace tarvo {

// Members initialise in declaration order. pageModelStore_ and macroStore_ are declared before the
// references bound to them, so each object exists when its reference binds.
RuntimeContext::RuntimeContext()
    : pageModelStore_(std::make_unique<PageModel>()), registers(kRegisterAreas, kRegisterAreaWords),
      relays(kRelayAreas, kRuntimeRelayAreaBits), builtInPages(BuiltInPageBytes), pageModel(*pageModelStore_),
      macroStore_(std::make_unique<MacroEngine>(*this)), macros(*macroStore_)
{
}

RuntimeContext::~RuntimeContext() = default;

int RuntimeContext::CurrentLanguage() const
{
    const int l = registers.get(SystemArea::Area, SystemArea::Language);
    // The word is read as an unsigned 16-bit value, so only 0..3 pass and every larger value gives
    // 0.
    return l <= 3 ? l : 0;
}

} // namespace tarvo
