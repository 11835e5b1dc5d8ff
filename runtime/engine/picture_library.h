// The picture library Vistrel.Dat (program's directory): up to 21 pictures, IDs 0..20, that project objects
// draw by number. Loading stops at the first error of any kind; the pictures before it are kept.
#pragma once

#include <QImage>
#include <QString>
#include <array>

namespace tarvo {

inline constexpr int kLibraryPictures = 21;

class PictureLibrary {
public:
    // Program directory + "Vistrel.Dat".
    static QString DefaultPath();

    // Loads IDs 0..20 in turn from table PData. A missing file is created with its empty table first, as an
    // installer ships it. Returns how many entries loaded before the first error (21 when all did).
    int load(const QString& path = DefaultPath());
    void clear();

    // The picture of an ID; a null image for an empty entry, an entry not reached or an ID out of range.
    QImage picture(int id) const;
    // True for the entries that were reached (loaded, or the failing one left as an empty bitmap).
    bool present(int id) const { return id >= 0 && id < kLibraryPictures && id < reached_; }
    int loadedCount() const { return loaded_; }

private:
    std::array<QImage, kLibraryPictures> pictures_{};
    int loaded_ = 0;
    int reached_ = 0;
};

} // namespace tarvo
