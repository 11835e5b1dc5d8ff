#include "runtime/engine/tcp_thread.h"

#include "platform/core/blocking_tcp_socket.h"
#include "platform/core/gbk_text.h"
#include "platform/core/registry.h"
#include "runtime/engine/link_log.h"
#include "runtime/engine/runtime_context.h"

#include <QDebug>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tarvo {

namespace {
constexpr std::size_t kReadBufferBytes = 64 * 1024;

// Creates the received file anew. Whatever stands under the name is removed first, so a link planted in the run
// directory (to a file elsewhere, or to one that does not exist yet) is replaced, never written through;
// O_EXCL and O_NOFOLLOW refuse anything put there in between. -1 with errno set on failure.
int CreateReceivedFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return -1;
    return ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
} // namespace

ReceiveLimits ReceivedFileLimits()
{
    const platform::RegistryKey key = platform::OpnvxrKey();
    ReceiveLimits limits;
    if (const auto files = key.readInt(QString::fromLatin1(kMaxReceivedFilesValue)); files && *files >= 1)
        limits.maxFiles = *files;
    if (const auto bytes = key.readInt(QString::fromLatin1(kMaxReceivedBytesValue)); bytes && *bytes >= 1)
        limits.maxBytes = *bytes;
    return limits;
}

bool ReceivedFiles::Fits(const QString& path, std::int64_t size, const ReceiveLimits& limits) const
{
    std::lock_guard lock(mutex_);
    const auto old = sizes_.find(path);
    const auto files = static_cast<std::int64_t>(sizes_.size()) + (old == sizes_.end() ? 1 : 0);
    const std::int64_t others = bytes_ - (old == sizes_.end() ? 0 : old->second);
    return files <= limits.maxFiles && size >= 0 && size <= limits.maxBytes && others <= limits.maxBytes - size;
}

void ReceivedFiles::Record(const QString& path, std::int64_t size)
{
    std::lock_guard lock(mutex_);
    ForgetLocked(path);
    sizes_.emplace(path, size);
    bytes_ += size;
}

void ReceivedFiles::Forget(const QString& path)
{
    std::lock_guard lock(mutex_);
    ForgetLocked(path);
}

void ReceivedFiles::ForgetLocked(const QString& path)
{
    if (const auto old = sizes_.find(path); old != sizes_.end()) {
        bytes_ -= old->second;
        sizes_.erase(old);
    }
}

void ReceivedFiles::Clear()
{
    std::lock_guard lock(mutex_);
    sizes_.clear();
    bytes_ = 0;
}

std::int64_t ReceivedFiles::Files() const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(sizes_.size());
}

std::int64_t ReceivedFiles::Bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

TTCPthread::TTCPthread(LinkState& state, RuntimeContext& context, TTCPthreadOwner& owner, ReceivedFiles& received,
                       LinkLog& log, ReceiveLimits limits)
    : state_(state), words_(context.registers), bits_(context.relays), collectRingLock_(context.collectRingLock),
      threadIdle_(context.state.ThreadIdle), tickNanoseconds_(context.state.TickNanoseconds), runDirectory_(context.state.RunDirectory), owner_(owner),
      readBuffer_(kReadBufferBytes), limits_(limits), received_(received), log_(log)
{
}

TTCPthread::~TTCPthread() { Wait(); }

void TTCPthread::Resume()
{
    if (!thread_.joinable() && socket_)
        thread_ = std::thread([this] { Execute(); });
}

void TTCPthread::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

std::optional<wire::ClientBound> TTCPthread::ReadMessage()
{
    for (;;) {
        if (auto message = decoder_.Next())
            return message;
        const long n = socket_->ReadSome(readBuffer_.data(), readBuffer_.size());
        if (n <= 0)
            return std::nullopt;
        decoder_.Feed(readBuffer_.data(), static_cast<std::size_t>(n));
    }
}

std::optional<std::chrono::steady_clock::time_point> TTCPthread::NextGather() const
{
    using namespace std::chrono;
    constexpr nanoseconds kTick = milliseconds(100);
    // Early enough to be stored before the tick on a busy machine, late enough to gather most of a tick's blocks.
    constexpr nanoseconds kLead = milliseconds(15);
    const std::int64_t tick = tickNanoseconds_.load(std::memory_order_relaxed);
    const nanoseconds now = steady_clock::now().time_since_epoch();
    // Without a tick in the last second (no project running, or its timers stopped) nothing is gathered.
    if (tick == 0 || now - nanoseconds(tick) > seconds(1))
        return std::nullopt;
    // The point before the coming tick, unless the thread has just handled what came for it: the ticks move by a
    // few milliseconds, and a gather a moment after the last would find nothing and wait on the socket again.
    nanoseconds next = nanoseconds(tick) + kTick - kLead;
    while (next < now + kTick / 4)
        next += kTick;
    return steady_clock::time_point(next);
}

void TTCPthread::Execute()
{
    ::pthread_setname_np(::pthread_self(), "TTCPthread");
    for (;;) {
        bool handled = false;
        while (auto message = decoder_.Next()) {
            threadIdle_ = 0;
            Dispatch(*message);
            handled = true;
        }
        threadIdle_ = decoder_.InsideMessage() ? 0 : 1;
        // A server pushes its blocks as it polls them, dozens a second, while the page reads the images once a
        // tick: after handling what came, the thread leaves the socket alone until just before the next tick and
        // then takes everything that has arrived at once. The read blocks (and the thread sleeps for as long as
        // the server is silent) only when nothing has come by then. The transfer after the connect goes at full
        // speed: each of its file headers is taken at once.
        long n = platform::BlockingTcpSocket::kNothingYet;
        if (handled && !inTransfer_) {
            if (const auto gather = NextGather()) {
                if (!socket_->PauseUntil(*gather))
                    break;
                n = socket_->ReadArrived(readBuffer_.data(), readBuffer_.size());
            }
        }
        if (n == platform::BlockingTcpSocket::kNothingYet)
            n = socket_->ReadSome(readBuffer_.data(), readBuffer_.size());
        if (n <= 0)
            break;
        state_.LinkAliveTicks = LinkState::kAliveTicks;
        decoder_.Feed(readBuffer_.data(), static_cast<std::size_t>(n));
    }
    // A thread that has ended handles no message: the closing main window must not wait for it.
    threadIdle_ = 1;
}

void TTCPthread::Dispatch(const wire::ClientBound& message)
{
    if (const auto* block = std::get_if<wire::WordBlock>(&message)) {
        StoreWords(*block);
    } else if (const auto* bits = std::get_if<wire::BitBlock>(&message)) {
        StoreBits(*bits);
    } else if (const auto* header = std::get_if<wire::FileHeader>(&message)) {
        ReceiveFile(header->line);
    } else if (std::holds_alternative<wire::TransferEnd>(message)) {
        if (!inTransfer_ && !fileSinceTransferEnd_) {
            if (++idleTransferEnds_ == 1)
                log_.Warn(QStringLiteral("server link: a transfer end with no file written since the last one is passed "
                                         "over; further ones are counted"));
            return;
        }
        if (idleTransferEnds_ > 1)
            log_.Warn(QStringLiteral("server link: %1 transfer ends with no file written since the last one were "
                                     "passed over")
                          .arg(idleTransferEnds_));
        idleTransferEnds_ = 0;
        // What the directory holds stays counted: the next transfer or push adds to it.
        inTransfer_ = false;
        fileSinceTransferEnd_ = false;
        transferRefusalLogged_ = false;
        owner_.PostFromThread(MainMessage::TransferDone, 0);
    } else if (const auto* page = std::get_if<wire::PageChange>(&message)) {
        owner_.PostFromThread(MainMessage::PageChange, page->page);
    } else if (const auto* port = std::get_if<wire::PortError>(&message)) {
        owner_.PostFromThread(MainMessage::PortError, port->port);
    } else if (const auto* dropped = std::get_if<wire::Dropped>(&message)) {
        if (dropped->command == wire::Cmd::WordBlock) {
            state_.LastBlock = BlockHeader{dropped->address, dropped->count};
        }
        LogDrop(*dropped);
    }
    // A file chunk arrives only inside ReceiveFile.
}

void TTCPthread::StoreWords(const wire::WordBlock& block)
{
    state_.LastBlock = BlockHeader{block.address, static_cast<std::uint16_t>(block.words.size())};
    for (std::size_t i = 0; i < block.words.size(); ++i)
        words_.set(block.area, block.address + static_cast<int>(i), block.words[i]);
    if (block.address == SystemArea::PushedList)
        AppendPushedList();
}

// The list pushed at word 20000 (its first word is the count, itself included) is appended to the 256-entry ring
// at area 1 word 25001, whose write position is the low byte of word 25000.
void TTCPthread::AppendPushedList()
{
    constexpr int area = SystemArea::Area;
    const int count = words_.get(area, SystemArea::PushedList);
    if (count < 2)
        return;
    const std::lock_guard lock(collectRingLock_);
    int r = words_.get(area, SystemArea::CollectCount) & 0xFF;
    for (int i = 1; i < count; ++i) {
        words_.set(area, SystemArea::CollectBuffer + r, words_.get(area, SystemArea::PushedList + i));
        r = (r + 1) % 256;
    }
    words_.set(area, SystemArea::CollectCount, static_cast<std::uint16_t>(r));
}

void TTCPthread::StoreBits(const wire::BitBlock& block)
{
    for (std::size_t i = 0; i < block.words.size(); ++i)
        bits_.set(block.area, block.address + static_cast<int>(i), block.bit(i));
}

bool TTCPthread::ReceiveFile(const std::string& headerLine)
{
    state_.TransferRunning = 1;
    struct EndTransfer {
        LinkState& state;
        ~EndTransfer() { state.TransferRunning = 0; }
    } endTransfer{state_};

    const auto info = wire::ParseFileHeaderLine(headerLine);
    if (!info) {
        QString shown;
        for (unsigned char c : headerLine)
            shown += c < 0x20 || c >= 0x7F ? QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0')) : QString(QChar(c));
        log_.Warn(QStringLiteral("server link: file header %1 has no usable size or file name; the file is abandoned")
                      .arg(shown));
        return true;
    }
    const QString path = runDirectory_ + QLatin1Char('/') + platform::FromGbk(info->name);
    QFile file(path);
    // A file the run directory cannot take within its caps is refused: its bytes are still asked for, so the
    // server goes on to the next file, but they are dropped.
    const bool refused = !received_.Fits(path, info->size, limits_);
    if (refused) {
        LogRefused(path, info->size);
    } else {
        const int fd = CreateReceivedFile(path);
        if (fd < 0) {
            // Whatever stood under the name may be gone already.
            received_.Forget(path);
            log_.Warn(QStringLiteral("server link: cannot create %1 : %2").arg(path, qt_error_string(errno)));
            return true;
        }
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            received_.Forget(path);
            log_.Warn(QStringLiteral("server link: cannot write %1 : %2").arg(path, file.errorString()));
            return true;
        }
        // Counted with the size announced: a file that breaks off on the way holds no more than that.
        received_.Record(path, info->size);
        fileSinceTransferEnd_ = true;
    }
    std::int64_t length = 0;
    bool broken = false;
    // The status text goes to the main thread at most every 100 ms, and once more for the last chunk: one post
    // per 2 KB chunk cost the main thread more than the transfer itself.
    constexpr auto kStatusInterval = std::chrono::milliseconds(100);
    auto lastStatus = std::chrono::steady_clock::now() - kStatusInterval;
    do {
        state_.LinkAliveTicks = LinkState::kAliveTicks;
        state_.ConnectWatchdogTicks = LinkState::kConnectTicks;
        const auto chunkLength = static_cast<std::uint16_t>(std::min<std::int64_t>(wire::kMaxChunkBytes, info->size - length));
        const wire::Bytes request = wire::BuildChunkRequest(chunkLength);
        if (!socket_->Send(request.data(), request.size())) {
            broken = true;
            break;
        }
        decoder_.ExpectRaw(chunkLength);
        const auto message = ReadMessage();
        const auto* chunk = message ? std::get_if<wire::FileChunk>(&*message) : nullptr;
        if (!chunk) {
            broken = true;
            break;
        }
        if (!refused &&
            file.write(reinterpret_cast<const char*>(chunk->data.data()), static_cast<qint64>(chunk->data.size())) !=
                static_cast<qint64>(chunk->data.size())) {
            log_.Warn(QStringLiteral("server link: cannot write %1 : %2").arg(file.fileName(), file.errorString()));
            return true;
        }
        length += chunkLength;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastStatus >= kStatusInterval || length >= info->size) {
            lastStatus = now;
            owner_.StatusFromThread(QStringLiteral(" 当前传输位置%1/大小%2").arg(length).arg(info->size));
        }
    } while (length < info->size);

    if (broken) {
        // The connection broke inside the file: forget the chunk still expected.
        decoder_.Reset();
        return false;
    }
    return true;
}

void TTCPthread::LogRefused(const QString& path, std::int64_t size)
{
    constexpr int kLoggedPushes = 20;
    if (inTransfer_ ? transferRefusalLogged_ : loggedPushRefusals_ > kLoggedPushes)
        return;
    QString further;
    if (inTransfer_) {
        transferRefusalLogged_ = true;
        further = QStringLiteral("; further files of this transfer beyond them are refused too");
    } else if (++loggedPushRefusals_ > kLoggedPushes) {
        further = QStringLiteral("; further refused files of this connection are not logged");
    }
    log_.Warn(QStringLiteral("server link: %1 %2 (%3 bytes) refused: the run directory may hold at most %4 files of %5 "
                             "bytes together from the server (registry values %6 and %7), and holds %8 files of %9 "
                             "bytes%10")
                  .arg(inTransfer_ ? QStringLiteral("transfer file") : QStringLiteral("pushed file"), path)
                  .arg(size)
                  .arg(limits_.maxFiles)
                  .arg(limits_.maxBytes)
                  .arg(QLatin1String(kMaxReceivedFilesValue), QLatin1String(kMaxReceivedBytesValue))
                  .arg(received_.Files())
                  .arg(received_.Bytes())
                  .arg(further));
}

void TTCPthread::LogDrop(const wire::Dropped& dropped)
{
    const auto bit = 1u << static_cast<unsigned>(dropped.reason);
    if (loggedDrops_ & bit)
        return;
    loggedDrops_ |= bit;
    static const char* const reasons[] = {"bad check", "outside the limits", "unpaired command word", "malformed"};
    log_.Warn(QStringLiteral("server link: message %1 dropped (%2); further drops of this kind are not logged")
                  .arg(dropped.command, 4, 16, QLatin1Char('0'))
                  .arg(QLatin1String(reasons[static_cast<int>(dropped.reason)])));
}

} // namespace tarvo
