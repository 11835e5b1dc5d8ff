/*
 * Limits the link's warnings to a budget per one-second window, shared by every thread through one
 * mutex. Warn cuts an over-long line, then rolls the window and either writes the line or counts
 * it as left out. RollLocked starts a new window only once 1000 ms have passed since the last
 * start, and it reports the lines left out in the window that ends. Flush rolls without a new
 * line, so a count still appears when nothing more is logged.
 */
#include "runtime/engine/link_log.h"

#include "platform/core/registry.h"

#include <QDebug>
#include <chrono>

namespace tarvo {

namespace {

std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LinkLogBudget LinkLogBudgetFromRegistry()
{
    const platform::RegistryKey key = platform::OpnvxrKey();
    LinkLogBudget budget;
    // An unreadable or out-of-range value leaves the default in place.
    if (const auto lines = key.readInt(QString::fromLatin1(kLinkLogLinesValue)); lines && *lines >= 1 && *lines <= 100000)
        budget.linesPerSecond = static_cast<int>(*lines);
    if (const auto bytes = key.readInt(QString::fromLatin1(kLinkLogBytesValue));
        bytes && *bytes >= 1024 && *bytes <= (std::int64_t(1) << 30))
        budget.bytesPerSecond = *bytes;
    return budget;
}

// An empty clock falls back to the steady clock.
LinkLog::LinkLog(LinkLogBudget budget, std::function<std::int64_t()> clockMs)
    : budget_(budget), clockMs_(clockMs ? std::move(clockMs) : std::function<std::int64_t()>(SteadyMs))
{
}

void LinkLog::RollLocked(std::int64_t now)
{
    // The first call always starts a window. Later calls within 1000 ms of secondStart_ keep the
    // current one.
    if (started_ && now - secondStart_ < 1000)
        return;
    if (leftOutLines_ > 0) {
        qWarning().noquote() << QStringLiteral("server link: %1 log lines (%2 bytes) were not shown: the link logs at "
                                               "most %3 lines and %4 bytes a second (registry values %5 and %6)")
                                    .arg(leftOutLines_)
                                    .arg(leftOutBytes_)
                                    .arg(budget_.linesPerSecond)
                                    .arg(budget_.bytesPerSecond)
                                    .arg(QLatin1String(kLinkLogLinesValue), QLatin1String(kLinkLogBytesValue));
    }
    started_ = true;
    secondStart_ = now;
    lines_ = 0;
    bytes_ = 0;
    leftOutLines_ = 0;
    leftOutBytes_ = 0;
}

void LinkLog::Warn(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxLineBytes) {
        static constexpr char kCut[] = " [cut]";
        // Cut before the character that would pass the limit, never inside one.
        qsizetype cut = kMaxLineBytes - qsizetype(sizeof kCut - 1);
        // Step back over UTF-8 continuation bytes (10xxxxxx). With the limit of 512 and the 6-byte
        // marker, the cut starts at 506. If byte 506 continues a character, the cut moves to that
        // character's lead byte, and the truncation drops the whole character.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
        bytes += kCut;
    }
    std::lock_guard lock(mutex_);
    RollLocked(clockMs_());
    // The extra byte counts the line's end.
    const auto size = static_cast<std::int64_t>(bytes.size()) + 1;
    // With the default 2048 bytes and 2000 already used, a 60-byte line (size 61) is left out even
    // though lines remain.
    if (lines_ >= budget_.linesPerSecond || bytes_ + size > budget_.bytesPerSecond) {
        ++leftOutLines_;
        ++leftOutTotal_;
        leftOutBytes_ += size;
        return;
    }
    ++lines_;
    bytes_ += size;
    qWarning().noquote() << QString::fromUtf8(bytes);
}

void LinkLog::Flush()
{
    std::lock_guard lock(mutex_);
    // Even here, RollLocked writes nothing until the window is over, so the count waits for a
    // later tick.
    if (leftOutLines_ > 0)
        RollLocked(clockMs_());
}

void LinkLog::SetBudget(const LinkLogBudget& budget)
{
    std::lock_guard lock(mutex_);
    budget_ = budget;
}

LinkLogBudget LinkLog::Budget() const
{
    std::lock_guard lock(mutex_);
    return budget_;
}

std::uint64_t LinkLog::LeftOut() const
{
    std::lock_guard lock(mutex_);
    return leftOutTotal_;
}

} // namespace tarvo
