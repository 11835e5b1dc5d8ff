/*
 * Keeps the received-file tally: List rebuilds it from the folder's "收到*" files, links left out;
 * Use and ListIfDue relist only on a new folder or a stale listing, and Stored updates it per
 * download.
 */
#include "file_server/core/received_files.h"

#include <QDir>
#include <QFileInfo>

namespace tarvo::relmont {

void ReceivedFiles::List(const QString& folder)
{
    folder_ = folder;
    sizes_.clear();
    bytes_ = 0;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("收到*")},
                                                           QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& f : files) {
        sizes_.insert(f.fileName(), f.size());
        bytes_ += f.size();
    }
    listed_.start();
}

void ReceivedFiles::Use(const QString& folder)
{
    // An invalid timer means the folder was never listed.
    if (!listed_.isValid() || folder != folder_)
        List(folder);
}

bool ReceivedFiles::ListIfDue()
{
    if (listed_.isValid() && listed_.elapsed() < kRelistMs)
        return false;
    List(folder_);
    return true;
}

std::optional<qint64> ReceivedFiles::SizeOf(const QString& path) const
{
    const auto it = sizes_.constFind(QFileInfo(path).fileName());
    if (it == sizes_.constEnd())
        return std::nullopt;
    return *it;
}

void ReceivedFiles::Stored(const QString& path, qint64 size)
{
    const QString name = QFileInfo(path).fileName();
    // The old size of a tallied name is taken off first: replacing 10 bytes with 30 raises the
    // total by 20.
    bytes_ -= sizes_.value(name, 0);
    sizes_.insert(name, size);
    bytes_ += size;
}

} // namespace tarvo::relmont
