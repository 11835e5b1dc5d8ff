// The clients' writes waiting for a PLC link: one queue a link, 30 entries, drained one entry a request turn.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo::meridan {

struct WriteEntry {
    std::uint8_t kind = 0; // 0 words, 1 bit
    std::uint16_t address = 0;
    std::uint8_t count = 0;
    std::uint8_t typeCode = 0;
    std::vector<std::uint16_t> data; // up to 100 words; a bit write keeps only its first word
};

class WriteQueue {
public:
    static constexpr int kCapacity = 30;
    static constexpr int kMaxWords = 100;

    // Appends an entry. A full queue keeps overwriting its last entry, so the newest write always goes out.
    void Add(WriteEntry entry);
    // The entry after the read index and its position (1..30), advancing the index; both counts return to 0 once
    // the index reaches the fill count. Nothing when no entry is waiting.
    std::optional<std::pair<int, WriteEntry>> Next();

    int Fill() const { return fill_; }
    int ReadIndex() const { return readIndex_; }
    const WriteEntry& At(int position) const { return entries_[static_cast<std::size_t>(position - 1)]; }

private:
    WriteEntry entries_[kCapacity];
    int fill_ = 0;
    int readIndex_ = 0;
};

// Both links' queues and the word write type code that areas without one of their own reuse, whichever link
// the last word write went to. Each link's scheduler fills and drains its own queue.
struct LinkWriteQueues {
    WriteQueue queue1; // areas 0..7
    WriteQueue queue2; // areas 8..15
    int lastWordTypeCode = 0;
};

} // namespace tarvo::meridan
