/*
 * Fills one fixed-size buffer from GUI.bin and the built-in pages. load opens the file and reads
 * it with a size cap, then passes the bytes to assign, which copies them back to back and raises
 * the first page's marker byte. Every failure path clears the buffer first, so a failed load
 * leaves an empty image rather than a partial one.
 */
#include "runtime/engine/screen_file_image.h"

#include "platform/core/plain_file.h"

#include <QFile>
#include <cstring>

namespace tarvo {

// The buffer is allocated once, at full Capacity and zero-filled, and is reused for every load;
// clear and assign change only its contents and used_.
ScreenFileImage::ScreenFileImage() : data_(std::make_unique<std::uint8_t[]>(Capacity)) {}

void ScreenFileImage::clear()
{
    std::memset(data_.get(), 0, Capacity);
    used_ = 0;
}

bool ScreenFileImage::assign(const QByteArray& gui, const QByteArray& builtInPages, QString* error)
{
    clear();
    const qint64 total = static_cast<qint64>(gui.size()) + builtInPages.size();
    if (total > Capacity) {
        if (error)
            *error = QStringLiteral("GUI.bin of %1 bytes with %2 bytes of built-in pages exceeds %3 bytes")
                         .arg(gui.size())
                         .arg(builtInPages.size())
                         .arg(Capacity);
        return false;
    }
    std::memcpy(data_.get(), gui.constData(), static_cast<std::size_t>(gui.size()));
    std::memcpy(data_.get() + gui.size(), builtInPages.constData(), static_cast<std::size_t>(builtInPages.size()));
    used_ = static_cast<int>(total);
    // The marker is raised only when byte 128 lies inside the loaded bytes; an image of 128 bytes
    // or fewer is left as copied. The addition wraps modulo 256 through the uint8_t cast.
    if (used_ > FirstPageMarkerOffset)
        data_[FirstPageMarkerOffset] = static_cast<std::uint8_t>(data_[FirstPageMarkerOffset] + 2);
    return true;
}

bool ScreenFileImage::load(const QString& guiPath, const QByteArray& builtInPages, QString* error)
{
    QFile file;
    QString why;
    if (!platform::OpenPlainFile(file, guiPath, QIODevice::ReadOnly, &why)) {
        clear();
        if (error)
            *error = QStringLiteral("%1: %2").arg(guiPath, why);
        return false;
    }
    // Read at most one byte beyond what could fit, so an oversized file is recognised without reading it all.
    const qint64 room = static_cast<qint64>(Capacity) - builtInPages.size();
    const QByteArray gui = file.read(std::max<qint64>(room, 0) + 1);
    if (file.error() != QFileDevice::NoError) {
        clear();
        if (error)
            *error = QStringLiteral("%1: %2").arg(guiPath, file.errorString());
        return false;
    }
    // With room 100, a read that returns 101 bytes means the file is too large, while exactly 100
    // bytes passes on to assign.
    if (gui.size() > room) {
        clear();
        if (error)
            *error = QStringLiteral("%1 is larger than %2 bytes").arg(guiPath).arg(room);
        return false;
    }
    return assign(gui, builtInPages, error);
}

} // namespace tarvo
