/*
 * Gathers what the receive thread reports into one bounded Contents under a mutex and lets the
 * main thread take all of it at once. Put applies a change and stamps its kind with a number that
 * grows with every arrival. Take swaps in an empty Contents. The main thread can Merge a later
 * take into what it already holds, walk the kinds with Order, and Clear each kind once its handler
 * ran.
 */
#include "runtime/engine/link_inbox.h"

#include <algorithm>
#include <utility>

namespace tarvo {

namespace {

// A listed port gains the count. A new port is listed only while fewer than kMaxPorts are, so with
// 16 listed, a report of a 17th port adds 1 to portsLeftOut.
void AddPortReports(LinkInbox::Contents& into, int port, std::uint64_t count)
{
    auto& ports = into.ports;
    const auto found = std::find_if(ports.begin(), ports.end(), [port](const auto& p) { return p.port == port; });
    if (found != ports.end())
        found->count += count;
    else if (ports.size() < LinkInbox::kMaxPorts)
        ports.push_back({port, count});
    else
        into.portsLeftOut += count;
}

constexpr std::size_t Index(LinkInbox::Kind kind) { return static_cast<std::size_t>(kind); }

} // namespace

bool LinkInbox::Contents::Empty() const
{
    // Only the arrival stamps decide emptiness, so a kind counts as gone only once Clear zeroes
    // its stamp.
    return std::all_of(arrived.begin(), arrived.end(), [](std::uint64_t a) { return a == 0; });
}

void LinkInbox::Contents::Merge(Contents&& later)
{
    if (later.status)
        status = std::move(later.status);
    transferDone = transferDone || later.transferDone;
    if (later.page)
        page = later.page;
    for (const PortReports& p : later.ports)
        AddPortReports(*this, p.port, p.count);
    portsLeftOut += later.portsLeftOut;
    // Stamps only grow, so the larger stamp is each kind's last arrival.
    for (std::size_t i = 0; i < arrived.size(); ++i)
        arrived[i] = std::max(arrived[i], later.arrived[i]);
}

std::vector<LinkInbox::Kind> LinkInbox::Contents::Order() const
{
    std::vector<Kind> kinds;
    for (std::size_t i = 0; i < arrived.size(); ++i)
        if (arrived[i] != 0)
            kinds.push_back(static_cast<Kind>(i));
    // For example, Status stamped 7 and PageChange stamped 4 give PageChange first, then Status.
    std::sort(kinds.begin(), kinds.end(), [this](Kind a, Kind b) { return arrived[Index(a)] < arrived[Index(b)]; });
    return kinds;
}

void LinkInbox::Contents::Clear(Kind kind)
{
    switch (kind) {
    case Kind::Status: status.reset(); break;
    case Kind::TransferDone: transferDone = false; break;
    case Kind::PageChange: page.reset(); break;
    case Kind::PortError:
        ports.clear();
        portsLeftOut = 0;
        break;
    case Kind::Count: return;
    }
    arrived[Index(kind)] = 0;
}

template <typename Change> void LinkInbox::Put(Kind kind, Change change)
{
    std::lock_guard lock(mutex_);
    change(contents_);
    // The stamp is set under the same lock as the change, so stamps follow the real order of
    // arrival across threads.
    contents_.arrived[Index(kind)] = ++arrivals_;
}

void LinkInbox::Status(const QString& text)
{
    Put(Kind::Status, [&](Contents& c) { c.status = text; });
}

void LinkInbox::TransferDone()
{
    Put(Kind::TransferDone, [](Contents& c) { c.transferDone = true; });
}

void LinkInbox::PageChange(int page)
{
    Put(Kind::PageChange, [page](Contents& c) { c.page = page; });
}

void LinkInbox::PortError(int port)
{
    Put(Kind::PortError, [port](Contents& c) { AddPortReports(c, port, 1); });
}

LinkInbox::Contents LinkInbox::Take()
{
    std::lock_guard lock(mutex_);
    // arrivals_ is not reset, so stamps in a later take exceed those already held and Merge keeps
    // the later arrival.
    return std::exchange(contents_, Contents{});
}

} // namespace tarvo
