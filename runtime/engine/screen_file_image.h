// The loaded screen file: GUI.bin as read, followed by the runtime's built-in system pages, in one buffer of
// fixed capacity that is never written past. The page decoder reads pages from it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace tarvo {

class ScreenFileImage {
public:
    static constexpr int Capacity = 5242884;
    // The designer writes the first page's marker two below its value; loading adds 2 to this byte.
    static constexpr int FirstPageMarkerOffset = 128;

    ScreenFileImage();

    // Reads GUI.bin whole, appends builtInPages and adds 2 to byte 128. When the two do not fit, or the file
    // cannot be read, the image is left empty and error says why.
    bool load(const QString& guiPath, const QByteArray& builtInPages, QString* error = nullptr);
    // Same from bytes already in memory.
    bool assign(const QByteArray& gui, const QByteArray& builtInPages, QString* error = nullptr);
    void clear();

    int size() const { return used_; }
    std::span<const std::uint8_t> bytes() const { return {data_.get(), static_cast<std::size_t>(used_)}; }
    std::uint8_t at(int index) const { return index >= 0 && index < used_ ? data_[static_cast<std::size_t>(index)] : 0; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    int used_ = 0;
};

// Where the loader takes the built-in system pages (251, 253, 254, 255) in page format from; an empty source
// gives none.
using BuiltInPagesSource = std::function<QByteArray()>;

} // namespace tarvo
