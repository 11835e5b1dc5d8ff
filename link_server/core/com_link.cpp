#include "link_server/core/com_link.h"

#include "link_server/core/poll_scheme.h"
#include "platform/core/serial_ports.h"

#include <algorithm>
#include <array>
#include <exception>
#include <typeinfo>

namespace tarvo::meridan {

namespace {

// Library baud codes of the baud combo's items "1200" .. "921600": positions in 110, 300, ..., 921600.
constexpr std::array<int, 12> kBaudCodes = {3, 4, 5, 6, 8, 9, 11, 12, 13, 14, 15, 16};

constexpr std::array<int, 5> kWordReadTypes = {3, 0, 4, 101, 0};
constexpr std::array<int, 5> kBitReadTypes = {1, 2, 105, 106, 107};
constexpr std::array<int, 5> kWordWriteTypes = {16, 0, 102, 103, 0};
constexpr std::array<int, 5> kBitWriteTypes = {5, 108, 109, 110, 111};

int Lookup(const std::array<int, 5>& table, int area)
{
    const int a = area % 8;
    return a >= 0 && a < 5 ? table[static_cast<std::size_t>(a)] : 0;
}

int IndexOf(const std::array<int, 5>& table, int typeCode)
{
    if (typeCode == 0)
        return -1;
    const auto it = std::find(table.begin(), table.end(), typeCode);
    return it == table.end() ? -1 : static_cast<int>(it - table.begin());
}

QString EntryLine(const PollEntry& e)
{
    return QStringLiteral("%1 %2 %3 %4").arg(e.kind).arg(e.area).arg(e.start).arg(e.count);
}

constexpr int kLocalWordArea = 1;
constexpr int kProtocolPassive = 20;

} // namespace

int WordReadTypeCode(int area) { return Lookup(kWordReadTypes, area); }
int BitReadTypeCode(int area) { return Lookup(kBitReadTypes, area); }
int WordWriteTypeCode(int area) { return Lookup(kWordWriteTypes, area); }
int BitWriteTypeCode(int area) { return Lookup(kBitWriteTypes, area); }
int WordReplyArea(int typeCode) { return IndexOf(kWordReadTypes, typeCode); }
int BitReplyArea(int typeCode) { return IndexOf(kBitReadTypes, typeCode); }

TComLink::TComLink(int link, LinkHost& host, std::unique_ptr<plclink::LinkLibrary> library,
                   std::shared_ptr<LinkWriteQueues> queues)
    : host_(host), library_(std::move(library)), queues_(std::move(queues)), link_(link)
{
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Timer1Timer(); });
    reopen_.setInterval(kReopenMs);
    QObject::connect(&reopen_, &QTimer::timeout, &reopen_, [this] { ReopenTimer(); });
    library_->SetArrivalHandler([this] { arrived_ = true; });
}

TComLink::~TComLink()
{
    timer_.stop();
    reopen_.stop();
    library_->LinkClose();
}

// ---- opening and closing --------------------------------------------------------------------------------------

bool TComLink::OpenLibrary()
{
    const LinkSettings& s = Settings();
    const int baudCode = s.baud >= 0 && s.baud < static_cast<int>(kBaudCodes.size())
        ? kBaudCodes[static_cast<std::size_t>(s.baud)]
        : -1;
    const bool open =
        library_->LinkInitialize(s.protocol, baudCode, s.com, s.parity, s.dataBits + 1, s.stopBits == 1 ? 2 : 0);
    if (open) {
        host_.LinkLog(QStringLiteral("OpenPort (") + QString::number(s.com + 1) + QStringLiteral(") Succeed"));
        library_->SetDeviceID(s.id);
        host_.SetLinkLamp(link_, LampColour::Lime);
        fastTurn_ = true;
    }
    return open;
}

void TComLink::LinkInitialize()
{
    reopen_.stop();
    // The library's close returns once the port is closed, so a new open can follow at once.
    if (host_.LinkOpen(link_)) {
        host_.SetLinkOpen(link_, false);
        library_->LinkClose();
    }
    const LinkSettings& s = Settings();
    const bool open = OpenLibrary();
    host_.SetLinkOpen(link_, open);
    const QString port = QString::number(s.com + 1);
    if (!open) {
        // The device the port name stands for, so that a wrong map in the registry is seen at once.
        host_.LinkLog(QStringLiteral("OpenPort (") + port + QStringLiteral(") Fail : ") +
                      platform::SerialDevicePath(s.com + 1));
        const std::string reason = library_->LastError();
        if (!reason.empty())
            host_.LinkLog(QString::fromStdString(reason));
        host_.SendPortError(s.com + 1);
    }
}

// The port failed under a running link: the runtimes hear it as they do of a port that does not open, and the
// port is opened again on a timer. The link stays open for the clients: polling resumes once the port is back.
void TComLink::LineLost()
{
    timer_.stop();
    library_->LinkClose(); // also logs the worker's reason
    const int port = Settings().com + 1;
    host_.LinkLog(QStringLiteral("Port (%1) lost: opened again every %2 s").arg(port).arg(kReopenMs / 1000));
    host_.SetLinkLamp(link_, LampColour::Grey);
    host_.SendPortError(port);
    reopen_.start();
}

void TComLink::ReopenTimer()
{
    if (!host_.LinkOpen(link_)) {
        reopen_.stop();
        return;
    }
    if (!OpenLibrary())
        return; // still gone: already logged and reported when it was lost
    reopen_.stop();
    ready_ = true;
    waitTicks_ = 0;
    timer_.start();
}

void TComLink::ComLinkClose()
{
    host_.SetLinkOpen(link_, false);
    reopen_.stop();
    timer_.stop();
    library_->LinkClose();
    host_.SetLinkLamp(link_, LampColour::Grey);
    host_.SetLinkCounter(link_, QString());
}

// ---- poll list ------------------------------------------------------------------------------------------------

void TComLink::CommunicationsScheme()
{
    host_.LinkLog(QString());
    host_.LinkLog(QStringLiteral("Link%1.Scheme").arg(link_));
    const std::vector<PollEntry>& received = host_.PollList(link_);
    LogReceivedScheme(received);
    scheme_ = PreparePollList(received, link_, Protocol(), host_.Config().idMode);
    AfterScheme();
    for (const PollEntry& e : scheme_)
        host_.LinkLog(EntryLine(e));
    pollIndex_ = 0;
    fastTurn_ = true;
    if (host_.LinkOpen(link_) && !reopen_.isActive())
        timer_.start();
    else
        timer_.stop();
}

// ---- client writes --------------------------------------------------------------------------------------------

void TComLink::SenderWRegister(const ClientWrite& write)
{
    const int area = write.area;
    const int start = write.start;
    const std::span<const std::uint16_t> data = write.data;
    const int count = std::min<int>(static_cast<int>(data.size()), 0xFF);
    if (!OwnArea(area) || count == 0 || area % 8 == kLocalWordArea)
        return; // local words go only to the instrument side
    int typeCode = WordWriteTypeCode(area);
    if (typeCode == 0)
        typeCode = queues_->lastWordTypeCode; // areas 4..7 have no code of their own: the last write's, either link's
    queues_->lastWordTypeCode = typeCode;

    // A queue entry holds 100 words; a longer write takes several entries.
    WriteQueue& queue = OwnQueue();
    for (int offset = 0; offset < count && start + offset <= 0xFFFF; offset += WriteQueue::kMaxWords) {
        const int n = std::min(count - offset, WriteQueue::kMaxWords);
        WriteEntry entry;
        entry.kind = 0;
        entry.address = static_cast<std::uint16_t>(start + offset);
        entry.count = static_cast<std::uint8_t>(n);
        entry.typeCode = static_cast<std::uint8_t>(typeCode);
        entry.data.assign(data.begin() + offset, data.begin() + offset + n);
        queue.Add(std::move(entry));
    }
    if (link_ == 1) {
        // Link 1's image takes the words at once, so the next push already carries them.
        WordImage& words = host_.RegisterImage();
        for (int i = 0; i < count; ++i)
            words.set(area, start + i, data[static_cast<std::size_t>(i)]);
    }
}

void TComLink::SenderBRegister(const ClientWrite& write)
{
    const int area = write.area;
    const int typeCode = OwnArea(area) ? BitWriteTypeCode(area) : 0;
    if (typeCode == 0 || write.data.empty())
        return;
    const std::uint16_t firstWord = write.data.front();
    WriteEntry entry;
    entry.kind = 1;
    entry.address = write.start;
    entry.count = static_cast<std::uint8_t>(std::min<std::size_t>(write.data.size(), 0xFF));
    entry.typeCode = static_cast<std::uint8_t>(typeCode);
    entry.data = {firstWord};
    OwnQueue().Add(std::move(entry));
    if (link_ == 1)
        host_.RelayImage().set(area, write.start, firstWord != 0);
}

// ---- the tick -------------------------------------------------------------------------------------------------

void TComLink::Timer1Timer()
{
    try {
        if (arrived_ && library_->LineLost()) {
            LineLost();
            return;
        }
        if (!BeforeTick())
            return;
        const int protocol = Protocol();
        if (ready_ && protocol != kProtocolPassive)
            SendRequests();
        else
            WaitForReply(protocol);
    } catch (const std::exception& e) {
        // The next tick starts again from the same state; the log names each kind of error once, not every 10 ms.
        TickError(typeid(e).name(), e.what());
    } catch (...) {
        TickError("unknown", "unknown error");
    }
}

void TComLink::TickError(const char* kind, const char* what)
{
    if (!tickErrorKinds_.insert(kind).second)
        return;
    host_.LinkLog(QStringLiteral("ComLink%1 tick error: %2").arg(link_).arg(QString::fromLocal8Bit(what)));
}

void TComLink::SendRequests()
{
    if (auto next = OwnQueue().Next())
        SendWrite(next->second, next->first);
    if (FastRequest())
        return;
    // A frame protocol that had nothing to request goes back to looking for frames; otherwise an empty poll
    // list would keep it in request turns and its frames would never be taken.
    if (!NormalPoll() && FrameProtocol(Protocol()))
        EndRequest();
}

bool TComLink::NormalPoll()
{
    if (scheme_.empty())
        return false;
    if (pollIndex_ >= static_cast<int>(scheme_.size()))
        pollIndex_ = 0;
    const PollEntry entry = scheme_[static_cast<std::size_t>(pollIndex_)];
    const int code = entry.kind == 0 ? WordReadTypeCode(entry.area) : BitReadTypeCode(entry.area);
    if (code != 0)
        requestType_ = code; // an area without a code of its own reuses the previous request's
    const int address = PollStation(entry);
    requestStart_ = entry.start;
    requestCount_ = entry.count;
    requestBits_ = entry.kind != 0;
    if (requestBits_)
        library_->Read_B_relay(address, entry.count, requestType_);
    else
        library_->Read_W_register(address, entry.count, requestType_);
    host_.SetLinkCounter(link_, QString::number(pollIndex_));
    ++pollIndex_;
    fastTurn_ = true;
    EndRequest();
    return true;
}

void TComLink::StartWordRead(int address, int start, int count, int typeCode)
{
    library_->Read_W_register(address, count, typeCode);
    requestStart_ = start;
    requestCount_ = count;
    requestType_ = typeCode;
    requestBits_ = false;
}

void TComLink::EndRequest()
{
    ready_ = false;
    waitTicks_ = 0;
}

void TComLink::WaitForReply(int protocol)
{
    if (++waitTicks_ > kGiveUpTicks) {
        waitTicks_ = 0;
        ready_ = true; // given up: the next request goes out on the next tick
        return;
    }
    if (protocol == kProtocolPassive) {
        // The device sends on its own; its frames land in word area 1 whatever the link.
        const LinkSettings& s = Settings();
        if (s.fLength > 0 && TakeFrameInto(s.fId, s.fLength)) {
            host_.ToggleLinkLamp(link_);
            host_.Single_W_Register(1, s.fId, s.fLength);
        }
        ready_ = false;
        return;
    }
    if (TakeFrame(protocol))
        return;
    TakeReply();
}

void TComLink::TakeReply()
{
    const int count = std::max(requestCount_, 0);
    const int area = requestBits_ ? BitReplyArea(requestType_) : WordReplyArea(requestType_);
    if (requestBits_) {
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(count));
        ready_ = RetakeBits(bits);
        if (!ready_)
            return;
        host_.ToggleLinkLamp(link_);
        waitTicks_ = 0;
        if (area < 0)
            return; // the request's type code names no bit area: nothing to store
        BitImage& image = host_.RelayImage();
        for (int i = 0; i < count; ++i)
            image.set(AreaBase() + area, requestStart_ + i, bits[static_cast<std::size_t>(i)] != 0);
        host_.Single_B_Register(AreaBase() + area, requestStart_, count);
    } else {
        std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
        ready_ = RetakeWords(words);
        if (!ready_)
            return;
        host_.ToggleLinkLamp(link_);
        waitTicks_ = 0;
        if (area < 0)
            return;
        WordImage& image = host_.RegisterImage();
        for (int i = 0; i < count; ++i)
            image.set(AreaBase() + area, requestStart_ + i, words[static_cast<std::size_t>(i)]);
        host_.Single_W_Register(AreaBase() + area, requestStart_, count);
    }
}

bool TComLink::RetakeWords(std::span<std::uint16_t> dest)
{
    if (!arrived_)
        return false;
    if (library_->Retake_W_data(dest))
        return true;
    arrived_ = false;
    return false;
}

bool TComLink::RetakeBits(std::span<std::uint8_t> dest)
{
    if (!arrived_)
        return false;
    if (library_->Retake_B_data(dest))
        return true;
    arrived_ = false;
    return false;
}

bool TComLink::TakeFrameInto(int start, int words)
{
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(std::max(words, 0)));
    if (frame.empty() || !RetakeWords(frame))
        return false;
    WordImage& image = host_.RegisterImage();
    for (int i = 0; i < words; ++i)
        image.set(1, start + i, frame[static_cast<std::size_t>(i)]);
    return true;
}

} // namespace tarvo::meridan
