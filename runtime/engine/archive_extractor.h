// Unpacks the project archive (7-Zip format) with libarchive into one output folder. Extraction is confined to
// that folder: members with absolute paths, ".." components, links or special file types are refused and never
// touch the disk, and no path is followed through a symbolic link.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace tarvo {

enum class ExtractResult : int {
    Ok = 0,
    Error = 1,         // a member could not be unpacked (corrupt data, refused member, disk error)
    Aborted = 2,       // the progress callback asked to stop
    NotAvailable = 3,  // the archive is missing or cannot be opened as an archive
};

// What one extraction may write at most. The defaults lie far above any project the designer can produce; an
// archive that expands past them (a few hundred kilobytes can unpack to gigabytes) is refused as it is written.
struct ExtractLimits {
    std::int64_t maxBytes = std::int64_t(1) << 30; // all members together, holes included
    std::int64_t maxEntries = 100000;             // members of any kind
};

// Called while a member is written: its size and the bytes written so far. Returning false aborts.
using ExtractProgress = std::function<bool(std::int64_t memberSize, std::int64_t written)>;

// patterns: comma-separated wildcards matched against each member's file name ("*.*" and "*" take every
// member). keepFolders keeps the members' folders below folder, otherwise every file lands in folder itself.
// recurse lets the patterns match in sub-folders too; without it only top-level members are taken. written, when
// given, gets the path below folder of every file opened for writing, whether or not the extraction then succeeds.
ExtractResult ExtractArchive(const QString& archivePath, const QString& patterns, const QString& folder,
                             bool keepFolders, bool recurse, const ExtractProgress& progress = {},
                             const ExtractLimits& limits = {}, QStringList* written = nullptr);

// The call the runtime makes: every member, folders kept, into folder.
inline ExtractResult ExtractProjectArchive(const QString& archivePath, const QString& folder,
                                           const ExtractProgress& progress = {}, QStringList* written = nullptr)
{
    return ExtractArchive(archivePath, QStringLiteral("*.*"), folder, true, true, progress, {}, written);
}

// Splits a member path into safe relative components; empty when the path is absolute, has a drive letter,
// contains ".." or is empty. Backslashes count as separators.
QStringList SafeMemberComponents(const QString& memberPath);

} // namespace tarvo
