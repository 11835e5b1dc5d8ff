// Feeds arbitrary macro files to the loader and runs what loads with a small step budget: the file is the
// Initial macro and sub-macro 1 at once, the first byte picks the link-1 controller type and the run mode.
#include "protocol/word_frame.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/engine/runtime_context.h"

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

class DroppingLink : public tarvo::LinkSendPath {
public:
    bool Connected() const override { return true; }
    void SendLinkMessage(const tarvo::wire::Bytes& message) override { sent += message.size(); }
    tarvo::BlockHeader LastReceivedBlock() const override { return {}; }
    void SetLastReceivedBlock(tarvo::BlockHeader) override {}
    std::size_t sent = 0;
};

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static DroppingLink link;
    // One runtime for the whole run, made once: a fresh one an input would cost more than the run itself.
    static const auto runtime = [] {
        qInstallMessageHandler(Quiet);
        auto r = std::make_unique<tarvo::RuntimeContext>();
        r->macros.SetLink(&link);
        r->macros.SetEventLog([](const QString&) {});
        r->macros.SetStepBudget(20000);
        return r;
    }();
    if (size < 1)
        return 0;
    tarvo::MacroEngine* engine = &runtime->macros;
    runtime->plcTypes.link1 = static_cast<std::uint8_t>(data[0] % 32);
    runtime->state.RunMode = data[0] >> 7;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    engine->ClearCounts();
    engine->LoadMacro(tarvo::kInitialMacroSlot, file);
    engine->LoadMacro(tarvo::kInitialMacroSlot + 2, file);
    engine->RunMacro(tarvo::kInitialMacroSlot);
    return 0;
}
