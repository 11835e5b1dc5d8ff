// What the two PLC link schedulers share: opening and closing the link, preparing the poll list, the client
// write queues, the 10 ms request/wait cycle and the pushes of every reply. TComLink1 and TComLink2 add what
// only their link has. The link library wakes the scheduler when something has arrived; only then does a waiting
// tick ask it for a reply or a frame (one a tick, as long as it has any), or whether the port has failed.
#pragma once

#include "link_server/seams/link_scheduler.h"
#include "link_server/core/link_write_queue.h"
#include "link_server/plclink/link_library.h"

#include <QTimer>
#include <memory>
#include <set>
#include <string>

namespace tarvo::meridan {

class TComLink : public LinkScheduler {
public:
    static constexpr int kTickMs = 10;
    static constexpr int kGiveUpTicks = 50;
    static constexpr int kFrameBufferWord = 20000; // word area 1: received frames of the frame protocols
    // A port that failed while open is opened again this often until it works.
    static constexpr int kReopenMs = 3000;

    ~TComLink() override;

    void LinkInitialize() override;
    void ComLinkClose() override;
    void CommunicationsScheme() override;
    void SenderWRegister(const ClientWrite& write) override;
    void SenderBRegister(const ClientWrite& write) override;

    // One tick of the 10 ms timer: send the next requests, or wait for the reply of the current one. An error
    // inside a tick ends that tick only.
    void Timer1Timer();

    // State, for the window and for tests.
    int Link() const { return link_; }
    bool Ready() const { return ready_; }
    bool FastTurn() const { return fastTurn_; }
    int PollIndex() const { return pollIndex_; }
    int WaitTicks() const { return waitTicks_; }
    bool TimerActive() const { return timer_.isActive(); }
    // The port failed while open and is being opened again.
    bool Reopening() const { return reopen_.isActive(); }
    // One try of reopening a lost port (the reopen timer's handler).
    void ReopenTimer();
    const std::vector<PollEntry>& Scheme() const { return scheme_; }
    const LinkWriteQueues& Queues() const { return *queues_; }

protected:
    TComLink(int link, LinkHost& host, std::unique_ptr<plclink::LinkLibrary> library,
             std::shared_ptr<LinkWriteQueues> queues);

    const LinkSettings& Settings() const { return host_.Settings(link_); }
    int Protocol() const { return Settings().protocol; }
    WriteQueue& OwnQueue() { return link_ == 1 ? queues_->queue1 : queues_->queue2; }
    int AreaBase() const { return link_ == 1 ? 0 : 8; }
    bool OwnArea(int area) const { return area >= AreaBase() && area < AreaBase() + 8; }

    // Link hooks. BeforeTick may end the tick (false). SendWrite sends one queued entry. FastRequest sends the
    // link's extra read when it is its turn (true: the tick ends). PollStation sets the station of a poll entry
    // and gives the controller address to read. TakeFrame handles the link's own frame protocols (true when
    // the protocol is one of them).
    virtual bool BeforeTick() { return true; }
    virtual void SendWrite(const WriteEntry& entry, int position) = 0;
    virtual bool FastRequest() = 0;
    virtual int PollStation(const PollEntry& entry) { return entry.start; }
    virtual bool TakeFrame(int protocol) = 0;
    // Protocols whose frames are looked for on every waiting tick.
    virtual bool FrameProtocol(int protocol) const = 0;
    virtual void LogReceivedScheme(const std::vector<PollEntry>&) {}
    virtual void AfterScheme() {}

    // The library's reply or frame, asked for only after a wake; a retake that finds nothing waits for the next.
    bool RetakeWords(std::span<std::uint16_t> dest);
    bool RetakeBits(std::span<std::uint8_t> dest);

    // Starts a word read whose reply lands in word area `area` (within the link) at `start`.
    void StartWordRead(int address, int start, int count, int typeCode);
    void EndRequest(); // clears Ready and WaitTicks: the tick ends waiting for the reply
    // Takes one frame of `words` words into word area 1 from `start`; true when one was there.
    bool TakeFrameInto(int start, int words);

    LinkHost& host_;
    std::unique_ptr<plclink::LinkLibrary> library_;
    std::shared_ptr<LinkWriteQueues> queues_;
    std::vector<PollEntry> scheme_;
    bool ready_ = false;
    bool fastTurn_ = false;
    int pollIndex_ = 0;
    int waitTicks_ = 0;
    int requestStart_ = 0;
    int requestCount_ = 0;
    int requestType_ = 0;
    bool requestBits_ = false;

private:
    bool OpenLibrary();
    void LineLost();
    void SendRequests();
    bool NormalPoll();
    void WaitForReply(int protocol);
    void TakeReply();
    void TickError(const char* kind, const char* what);

    int link_;
    std::set<std::string> tickErrorKinds_;   // the kinds of tick errors logged so far
    bool arrived_ = false; // the library has woken the scheduler since a retake last found nothing
    QTimer timer_;
    QTimer reopen_;
};

// Type codes handed to the link library, by area within the link (area modulo 8); 0 where the area has none.
int WordReadTypeCode(int area);
int BitReadTypeCode(int area);
int WordWriteTypeCode(int area);
int BitWriteTypeCode(int area);
// Area (within the link) where the reply of a read with this type code is stored; -1 for none.
int WordReplyArea(int typeCode);
int BitReplyArea(int typeCode);

} // namespace tarvo::meridan
