// Picks the PLC link schedulers of this build: TComLink1 and TComLink2 over the serial link library.
#include "link_server/core/com_link1.h"
#include "link_server/core/com_link2.h"
#include "link_server/seams/link_scheduler.h"
#include "link_server/plclink/plc_link.h"

namespace tarvo::meridan {

std::unique_ptr<LinkScheduler> CreateLinkScheduler(int link, LinkHost& host, std::shared_ptr<LinkWriteQueues> queues)
{
    if (link != 1 && link != 2)
        return nullptr;
    auto library = std::make_unique<plclink::PlcLink>(
        link, [&host](const std::string& line) { host.LinkLog(QString::fromStdString(line)); });
    if (link == 1)
        return std::make_unique<TComLink1>(host, std::move(library), std::move(queues));
    return std::make_unique<TComLink2>(host, std::move(library), std::move(queues));
}

} // namespace tarvo::meridan
