/*
 * Runs the download a peer makes to the emulated panel. OnQuery reports the core's update index,
 * and OnStart either accepts or refuses. An accepted start expects a header line; OnHeaderLine
 * opens the file and starts the chunk loop, in which RequestNext asks for one chunk and
 * OnFileBytes writes it, then asks again until size_ bytes have arrived. After the commit,
 * progressTimer_ drives ProgressStep to acknowledge the download.
 */
#include "file_server/panel_receiver.h"

#include "file_server/relmont_core.h"
#include "platform/locations.h"
#include "protocol/panel_download.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tarvo::relmont {

// Parented to the peer, so it is deleted together with its connection.
PanelReceiver::PanelReceiver(RelmontCore& core, RelmontConnection& peer) : QObject(&peer), core_(core), peer_(peer)
{
    progressTimer_.setInterval(kProgressStepMs);
    connect(&progressTimer_, &QTimer::timeout, this, &PanelReceiver::ProgressStep);
}

PanelReceiver::~PanelReceiver() = default;

void PanelReceiver::OnQuery()
{
    core_.WriteTo(peer_, wire::panel::BuildPanelVersion(std::uint16_t(core_.PanelUpdateIndex())));
}

void PanelReceiver::OnStart(std::uint16_t initialise)
{
    core_.Log(QString());
    core_.Log(QStringLiteral("●更新程序"));
    core_.Log(initialise != 0 ? QStringLiteral("初始化数据　。。。") : QStringLiteral("不初始化数据　。。。"));
    // A new start ends whatever the last one left behind.
    progressTimer_.stop();
    // Destroying an uncommitted QSaveFile discards its temporary data, so an unfinished earlier
    // download leaves nothing behind.
    file_.reset();
    // "不可更新" means what it says: the download is answered as failed and no file is taken.
    if (core_.PanelUpdateIndex() == 0) {
        Fail(QStringLiteral("不可更新"));
        return;
    }
    core_.WriteTo(peer_, wire::panel::BuildDownloadAccept());
    // Switches the peer to expect the header line next.
    peer_.ExpectLine();
}

void PanelReceiver::OnHeaderLine(const std::string& line)
{
    const auto header = wire::ParseFileHeaderLine(line);
    if (!header) {
        // Without a decimal size and a plain name nothing is requested and no file is created.
        core_.Log(QStringLiteral("文件头无效: ") + QString::fromUtf8(line.data(), qsizetype(line.size())));
        return;
    }
    // The size is checked before any folder or file is created.
    if (header->size > kMaxPanelFileBytes) {
        Fail(QStringLiteral("文件过大: %1").arg(header->size));
        return;
    }
    path_ = platform::DriveC() + QStringLiteral("收到") +
            QString::fromUtf8(header->name.data(), qsizetype(header->name.size()));
    // Written beside its final name and put in place only when whole, so a broken download never leaves half a
    // file where a whole one was.
    QDir().mkpath(platform::DriveC());
    file_ = std::make_unique<QSaveFile>(path_);
    if (!file_->open(QIODevice::WriteOnly)) {
        const QString reason = file_->errorString();
        file_.reset();
        Fail(QStringLiteral("文件无法创建: %1 (%2)").arg(path_, reason));
        return;
    }
    size_ = header->size;
    received_ = 0;
    core_.Log(QStringLiteral("文件名: ") + path_);
    core_.Log(QStringLiteral("文件大小: ") + QString::number(size_));
    core_.ShowProgress(0, size_);
    RequestNext();
}

void PanelReceiver::RequestNext()
{
    // Each request is the smaller of kMaxChunkBytes and what remains; with a limit of 2,048, a
    // 5000-byte file is asked for as 2048, 2048 and then 904 bytes.
    requested_ = std::min<qint64>(wire::panel::kMaxChunkBytes, size_ - received_);
    // The peer is set to read raw bytes before the request goes out, so the reply is not parsed as
    // a frame.
    peer_.ExpectRaw(std::size_t(requested_));
    core_.WriteTo(peer_, wire::panel::BuildPanelChunkRequest(std::uint16_t(requested_)));
}

void PanelReceiver::OnFileBytes(const wire::Bytes& data)
{
    if (!file_)
        return;
    // A short write cancels the save file, so the commit can never put a partial file in place.
    if (file_->write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) != qint64(data.size())) {
        const QString reason = file_->errorString();
        file_->cancelWriting();
        file_.reset();
        Fail(QStringLiteral("文件写入失败: %1 (%2)").arg(path_, reason));
        return;
    }
    received_ += qint64(data.size());
    core_.ShowStatus(QStringLiteral("当前传输位置%1/大小%2").arg(received_).arg(size_));
    core_.ShowProgress(received_, size_);
    if (received_ < size_) {
        RequestNext();
        return;
    }
    const bool committed = file_->commit();
    const QString reason = file_->errorString();
    file_.reset();
    if (!committed) {
        Fail(QStringLiteral("文件写入失败: %1 (%2)").arg(path_, reason));
        return;
    }
    // At 20 ms per step, progress runs from 1 to 100 in about two seconds.
    percent_ = 0;
    core_.ShowProgress(0, 100);
    progressTimer_.start();
}

void PanelReceiver::ProgressStep()
{
    ++percent_;
    core_.WriteTo(peer_, wire::panel::BuildDownloadProgress(std::uint16_t(percent_)));
    core_.ShowProgress(percent_, 100);
    if (percent_ >= 100)
        progressTimer_.stop();
}

void PanelReceiver::Fail(const QString& reason)
{
    core_.Log(QStringLiteral("更新失败: ") + reason);
    // Every failure is reported to the peer as progress 0.
    core_.WriteTo(peer_, wire::panel::BuildDownloadProgress(0));
}

} // namespace tarvo::relmont
