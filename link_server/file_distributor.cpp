/*
 * Streams a list of files to one client. Start resets the list and returns the first header
 * through OpenNext. Each Chunk slices the current file by sent_, and once sent_ reaches the file's
 * size it appends the next header or the transfer end. OpenNext reads a whole file into stream_ at
 * once, so a file that fails to open is sent with size 0.
 */
#include "link_server/file_distributor.h"

#include "protocol/word_frame.h"

#include <QFile>
#include <QFileInfo>

namespace tarvo::meridan {
namespace {

QByteArray ToBytes(const wire::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

QByteArray FileDistributor::Start(const QStringList& files)
{
    files_ = files;
    index_ = 0;
    running_ = true;
    return OpenNext();
}

QByteArray FileDistributor::OpenNext()
{
    stream_.clear();
    sent_ = 0;
    if (index_ >= files_.size()) {
        running_ = false;
        files_.clear();
        return ToBytes(wire::BuildTransferEnd());
    }
    const QString path = files_.at(index_++);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        stream_ = file.readAll();
    const QByteArray name = QFileInfo(path).fileName().toLocal8Bit();
    return ToBytes(wire::BuildFileHeader(stream_.size(), std::string_view(name.constData(), name.size())));
}

QByteArray FileDistributor::Chunk(int length)
{
    if (!running_)
        return {};
    // A negative length counts as 0. For example, with 100 bytes, 80 already sent and a request
    // for 50, take is 20, sent_ reaches 100 and the next header is appended.
    const qsizetype take = std::min<qsizetype>(std::max(length, 0), stream_.size() - sent_);
    QByteArray out = stream_.mid(sent_, take);
    sent_ += take;
    // The end of a file is tested after each request, so an empty file still costs one request of length 0.
    if (sent_ >= stream_.size())
        out += OpenNext();
    return out;
}

} // namespace tarvo::meridan
