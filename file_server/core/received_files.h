// The files panel downloaders left in drive "C:\" ("收到" + name): how many there are and their bytes together.
// The folder is listed once and the tally then follows the downloads Relmont puts in place, so a download's header
// costs a look-up, not a listing of a folder that may hold thousands of files. Files removed or added from outside
// are seen at the next listing, which a download that would be refused asks for (at most every kRelistMs).
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <optional>

namespace tarvo::relmont {

class ReceivedFiles {
public:
    // A listing for a refusal at most this often; refusals between two listings go by the tally.
    static constexpr int kRelistMs = 5000;

    // Lists folder and takes its received files (links and part files left out) as the tally.
    void List(const QString& folder);
    // Lists folder unless it is the one listed last.
    void Use(const QString& folder);
    // Lists the folder again when the last listing is older than kRelistMs. True when it did.
    bool ListIfDue();
    // The received files and their bytes together.
    int Count() const { return int(sizes_.size()); }
    qint64 Bytes() const { return bytes_; }
    // The size of the received file under the full path, when the tally holds one.
    std::optional<qint64> SizeOf(const QString& path) const;
    // A download put its file of size bytes under the full path (replacing any file of that name).
    void Stored(const QString& path, qint64 size);

private:
    QString folder_;
    QHash<QString, qint64> sizes_; // by file name within the folder
    qint64 bytes_ = 0;
    QElapsedTimer listed_;
};

} // namespace tarvo::relmont
