// Register and relay images: fixed-shape arrays of controller words and bits shared by a receive thread and
// the main thread. Each element is read and written with relaxed atomics, so a 16-bit word is never torn and
// there is no data race; nothing larger than one element is indivisible.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvo {

// Shapes of the images. The runtime and Meridan share the word image; their relay images differ in size.
inline constexpr int kRegisterAreas = 16;
inline constexpr int kRegisterAreaWords = 65101;   // word addresses 0..65,100
inline constexpr int kRelayAreas = 16;
inline constexpr int kRuntimeRelayAreaBits = 15001; // TARVO: bit addresses 0..15,000
inline constexpr int kServerRelayAreaBits = 10001;  // Meridan: bit addresses 0..10,000

class WordImage {
public:
    WordImage(int areas = kRegisterAreas, int wordsPerArea = kRegisterAreaWords)
        : areas_(areas), perArea_(wordsPerArea),
          data_(std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(areas) * wordsPerArea)) {}

    int areas() const { return areas_; }
    int wordsPerArea() const { return perArea_; }
    bool valid(int area, int word) const { return area >= 0 && area < areas_ && word >= 0 && word < perArea_; }
    // True when words [word, word + count) all lie inside one area.
    bool validRange(int area, int word, int count) const
    {
        return count >= 0 && valid(area, word) && static_cast<long>(word) + count <= perArea_;
    }

    // Out-of-range reads give 0 and out-of-range writes are ignored: every index that project data or a peer
    // drives is checked by the caller first, this is the last guard.
    std::uint16_t get(int area, int word) const
    {
        if (!valid(area, word))
            return 0;
        return std::atomic_ref<std::uint16_t>(data_[index(area, word)]).load(std::memory_order_relaxed);
    }
    void set(int area, int word, std::uint16_t value)
    {
        if (!valid(area, word))
            return;
        std::atomic_ref<std::uint16_t>(data_[index(area, word)]).store(value, std::memory_order_relaxed);
    }
    void clear()
    {
        for (std::size_t i = 0, n = static_cast<std::size_t>(areas_) * perArea_; i < n; ++i)
            std::atomic_ref<std::uint16_t>(data_[i]).store(0, std::memory_order_relaxed);
    }

private:
    std::size_t index(int area, int word) const { return static_cast<std::size_t>(area) * perArea_ + word; }
    int areas_;
    int perArea_;
    std::unique_ptr<std::uint16_t[]> data_;
};

class BitImage {
public:
    BitImage(int areas, int bitsPerArea)
        : areas_(areas), perArea_(bitsPerArea),
          data_(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(areas) * bitsPerArea)) {}

    int areas() const { return areas_; }
    int bitsPerArea() const { return perArea_; }
    bool valid(int area, int bit) const { return area >= 0 && area < areas_ && bit >= 0 && bit < perArea_; }
    bool validRange(int area, int bit, int count) const
    {
        return count >= 0 && valid(area, bit) && static_cast<long>(bit) + count <= perArea_;
    }

    // Each element holds 0 or 1; any non-zero value stored is kept as 1.
    std::uint8_t get(int area, int bit) const
    {
        if (!valid(area, bit))
            return 0;
        return std::atomic_ref<std::uint8_t>(data_[index(area, bit)]).load(std::memory_order_relaxed);
    }
    void set(int area, int bit, bool on)
    {
        if (!valid(area, bit))
            return;
        std::atomic_ref<std::uint8_t>(data_[index(area, bit)]).store(on ? 1 : 0, std::memory_order_relaxed);
    }
    void clear()
    {
        for (std::size_t i = 0, n = static_cast<std::size_t>(areas_) * perArea_; i < n; ++i)
            std::atomic_ref<std::uint8_t>(data_[i]).store(0, std::memory_order_relaxed);
    }

private:
    std::size_t index(int area, int bit) const { return static_cast<std::size_t>(area) * perArea_ + bit; }
    int areas_;
    int perArea_;
    std::unique_ptr<std::uint8_t[]> data_;
};

} // namespace tarvo
