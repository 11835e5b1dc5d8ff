// What the receive thread hands to the main thread. Each kind keeps only what its handler needs, so nothing a
// server sends makes the inbox grow: the status text and the page change keep their latest value, the transfer
// end is one flag, and the port errors keep each port once with how often it came (at most kMaxPorts ports;
// reports of further ports are only counted). The main thread takes all of it at once, with the order in which
// the kinds last arrived.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvo {

class LinkInbox {
public:
    static constexpr std::size_t kMaxPorts = 16;
    enum class Kind : std::size_t { Status, TransferDone, PageChange, PortError, Count };

    struct PortReports {
        int port = 0;
        std::uint64_t count = 0;
        friend bool operator==(const PortReports&, const PortReports&) = default;
    };

    struct Contents {
        std::optional<QString> status;
        bool transferDone = false;
        std::optional<int> page;
        std::vector<PortReports> ports;   // each port once, in the order first reported
        std::uint64_t portsLeftOut = 0;   // reports of ports beyond kMaxPorts
        // When each kind last arrived (a number that grows with every arrival; 0: not here).
        std::array<std::uint64_t, static_cast<std::size_t>(Kind::Count)> arrived{};

        bool Empty() const;
        // Adds what came later: its latest values win, its port reports add up.
        void Merge(Contents&& later);
        // The kinds here, in the order they last arrived.
        std::vector<Kind> Order() const;
        void Clear(Kind kind);
    };

    // Any thread.
    void Status(const QString& text);
    void TransferDone();
    void PageChange(int page);
    void PortError(int port);

    // Everything waiting, leaving the inbox empty.
    Contents Take();

private:
    template <typename Change> void Put(Kind kind, Change change);

    std::mutex mutex_;
    Contents contents_;
    std::uint64_t arrivals_ = 0;
};

} // namespace tarvo
