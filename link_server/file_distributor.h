// One client's transfer of the download list: the file headers, the chunks the client asks for, and the
// transfer end. Each client has its own, so two transfers at the same time never disturb each other.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace tarvo::meridan {

class FileDistributor {
public:
    // Starts a transfer of the files (full paths, in order) and returns what goes out now: the first file's
    // header, or the transfer end when the list is empty. A file that cannot be read is sent empty.
    QByteArray Start(const QStringList& files);
    // Answers a chunk request: the next bytes of the current file (never more than it has left), followed by
    // the next file's header or the transfer end once the file is complete. Nothing while no transfer runs.
    QByteArray Chunk(int length);

    bool Running() const { return running_; }
    int FileIndex() const { return index_; }

private:
    QByteArray OpenNext();

    QStringList files_;
    int index_ = 0; // next file
    QByteArray stream_;
    qsizetype sent_ = 0;
    bool running_ = false;
};

} // namespace tarvo::meridan
