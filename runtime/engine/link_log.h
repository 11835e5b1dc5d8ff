// The server link's log. Every line the link writes, from the receive thread or the main thread, passes one budget
// of lines and bytes a second, so whatever a server sends, the link logs a bounded amount. Lines the budget does
// not take are counted; once their second is over one line says how many were not shown (from the next line
// written, or from the link's 500 ms tick). A line longer than kMaxLineBytes (in UTF-8) is cut, so every line
// fits in the smallest budget.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tarvo {

struct LinkLogBudget {
    static constexpr int kDefaultLines = 10;
    static constexpr std::int64_t kDefaultBytes = 2048;
    int linesPerSecond = kDefaultLines;
    std::int64_t bytesPerSecond = kDefaultBytes;
};
// Registry values of HKLM "Software\OPNVXr"; a missing value, or one outside 1..100000 lines or 1024..2^30 bytes,
// gives the default.
inline constexpr char kLinkLogLinesValue[] = "LinkLogLinesPerSecond";
inline constexpr char kLinkLogBytesValue[] = "LinkLogBytesPerSecond";
LinkLogBudget LinkLogBudgetFromRegistry();

class LinkLog {
public:
    static constexpr int kMaxLineBytes = 512;

    // clockMs: a steady clock in milliseconds; tests pass their own.
    explicit LinkLog(LinkLogBudget budget = {}, std::function<std::int64_t()> clockMs = {});

    // Any thread.
    void Warn(const QString& line);
    // Writes the count of lines left out once their second is over. Any thread.
    void Flush();

    // Any thread: the budget from now on.
    void SetBudget(const LinkLogBudget& budget);
    LinkLogBudget Budget() const;
    // Lines left out since the log was made.
    std::uint64_t LeftOut() const;

private:
    // With the lock held: starts a new second when the current one is over, writing the count of its lines left out.
    void RollLocked(std::int64_t now);

    LinkLogBudget budget_;
    std::function<std::int64_t()> clockMs_;
    mutable std::mutex mutex_;
    std::int64_t secondStart_ = 0;
    bool started_ = false;
    int lines_ = 0;
    std::int64_t bytes_ = 0;
    std::uint64_t leftOutLines_ = 0;   // in the current second
    std::int64_t leftOutBytes_ = 0;
    std::uint64_t leftOutTotal_ = 0;
};

} // namespace tarvo
