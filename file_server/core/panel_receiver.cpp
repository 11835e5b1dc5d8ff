#include "file_server/core/panel_receiver.h"

#include "file_server/core/relmont_core.h"
#include "platform/core/gbk_text.h"
#include "platform/core/locations.h"
#include "protocol/panel_download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvo::relmont {

PanelReceiver::PanelReceiver(RelmontCore& core, RelmontConnection& peer) : QObject(&peer), core_(core), peer_(peer)
{
    progressTimer_.setInterval(kProgressStepMs);
    connect(&progressTimer_, &QTimer::timeout, this, &PanelReceiver::ProgressStep);
}

PanelReceiver::~PanelReceiver() { Abandon(); }

namespace {

// The name of the part file beside the received file, its XXXXXX made unique.
QString PartFileTemplate(const QString& name) { return QStringLiteral(".收到") + name + QStringLiteral(".XXXXXX"); }

// The longest file name the file systems take, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

} // namespace

void PanelReceiver::Abandon()
{
    awaitingLine_ = false;
    file_.reset();
    core_.AddReceiving(-reserved_, -reservedFiles_);
    reserved_ = 0;
    reservedFiles_ = 0;
}

void PanelReceiver::OnQuery()
{
    core_.WriteTo(peer_, wire::panel::BuildPanelVersion(std::uint16_t(core_.PanelUpdateIndex())));
}

void PanelReceiver::OnStart(std::uint16_t initialise)
{
    peer_.Log(QString());
    peer_.Log(QStringLiteral("●更新程序"));
    peer_.Log(initialise != 0 ? QStringLiteral("初始化数据　。。。") : QStringLiteral("不初始化数据　。。。"));
    // A new start ends whatever the last one left behind.
    progressTimer_.stop();
    Abandon();
    // "不可更新" means what it says: the download is answered as failed and no file is taken.
    if (core_.PanelUpdateIndex() == 0) {
        Fail(QStringLiteral("不可更新"));
        return;
    }
    // A downloader that starts without asking for the version first is served all the same. Its header line must
    // be whole within the watchdog time, however slowly its bytes come.
    core_.WriteTo(peer_, wire::panel::BuildDownloadAccept());
    peer_.ExpectLine();
    awaitingLine_ = true;
    core_.Expect(peer_, RelmontCore::Wait::HeaderLine);
}

void PanelReceiver::OnHeaderLine(const std::string& line)
{
    awaitingLine_ = false;
    const wire::FileHeaderParts parts = wire::SplitFileHeaderLine(line);
    if (!parts.size) {
        // Without a decimal size nothing is requested, no file is created and nothing is answered.
        peer_.Log(QStringLiteral("文件头无效: ") + platform::FromGbk(QByteArrayView(line.data(), qsizetype(line.size()))));
        return;
    }
    if (!parts.name) {
        // A size with no name a file can have (empty, "..", a folder, a control character) is answered as failed
        // before a byte of the file is asked for.
        const std::size_t bar = line.find('|');
        const std::string given = bar == std::string::npos ? std::string() : line.substr(bar + 1, 64);
        Fail(QStringLiteral("文件名无效: %1").arg(QString::fromLatin1(QByteArray::fromStdString(given).toHex(' '))));
        return;
    }
    const std::optional<wire::FileHeaderInfo> header = wire::FileHeaderInfo{*parts.size, *parts.name};
    if (header->size > kMaxPanelFileBytes) {
        Fail(QStringLiteral("文件过大: %1").arg(header->size));
        return;
    }
    const QString folder = platform::DriveC();
    // The downloader names the file in 8-bit text (GBK). A name that is not clean GBK, nothing but blanks, or
    // too long for a file name beside its part file is refused before a byte of the file is asked for.
    const QByteArrayView nameBytes(header->name.data(), qsizetype(header->name.size()));
    const std::optional<QString> decoded = platform::FromGbkStrictly(nameBytes);
    if (!decoded) {
        Fail(QStringLiteral("文件名不是有效的GBK文本: %1").arg(QString::fromLatin1(nameBytes.first(std::min<qsizetype>(nameBytes.size(), 64)).toByteArray().toHex(' '))));
        return;
    }
    const QString name = *decoded;
    if (name.trimmed().isEmpty()) {
        Fail(QStringLiteral("文件名为空"));
        return;
    }
    if (QFile::encodeName(PartFileTemplate(name)).size() > kMaxFileNameBytes) {
        Fail(QStringLiteral("文件名过长: %1字节").arg(nameBytes.size()));
        return;
    }
    path_ = folder + QStringLiteral("收到") + name;
    // A link under the received name would make the download overwrite whatever it points at.
    const QFileInfo existing(path_);
    if (existing.isSymLink() || (existing.exists() && !existing.isFile())) {
        Fail(QStringLiteral("文件名是链接或不是普通文件，不写入: %1").arg(path_));
        return;
    }
    if (!Admitted(folder, header->size))
        return;
    // Written beside its final name under a new name of its own (never through a link) and put in place by rename
    // only when whole, so a broken download never leaves half a file where a whole one was.
    QDir().mkpath(folder);
    file_ = std::make_unique<QTemporaryFile>(folder + PartFileTemplate(name));
    if (!file_->open()) {
        const QString reason = file_->errorString();
        file_.reset();
        Fail(QStringLiteral("文件无法创建: %1 (%2)").arg(path_, reason));
        return;
    }
    file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther);
    reserved_ = header->size;
    reservedFiles_ = core_.Received().SizeOf(path_) ? 0 : 1;
    core_.AddReceiving(reserved_, reservedFiles_);
    size_ = header->size;
    received_ = 0;
    peer_.Log(QStringLiteral("文件名: ") + path_);
    peer_.Log(QStringLiteral("文件大小: ") + QString::number(size_));
    core_.ShowProgress(0, size_);
    RequestNext();
}

// The received files with this one, and the downloads under way, stay within the quota of bytes and of files; a
// file that replaces one of its name counts once, with its new size. The tally decides; only a download it would
// refuse has the folder listed again (not more than every few seconds), so files removed meanwhile are seen.
bool PanelReceiver::Admitted(const QString& folder, qint64 size)
{
    ReceivedFiles& files = core_.Received();
    files.Use(folder);
    auto check = [&]() -> QString {
        const std::optional<qint64> replaced = files.SizeOf(path_);
        const qint64 heldBytes = files.Bytes() - replaced.value_or(0) + core_.ReceivingBytes();
        const int heldFiles = files.Count() - (replaced ? 1 : 0) + core_.ReceivingFiles();
        if (heldBytes + size > core_.ReceiveQuota())
            return QStringLiteral("收到的文件共%1字节，加上%2字节超过限额%3字节")
                .arg(heldBytes)
                .arg(size)
                .arg(core_.ReceiveQuota());
        if (heldFiles + 1 > core_.ReceiveMaxFiles())
            return QStringLiteral("收到的文件已有%1个，达到限额%2个").arg(heldFiles).arg(core_.ReceiveMaxFiles());
        return {};
    };
    QString refusal = check();
    if (!refusal.isEmpty() && files.ListIfDue())
        refusal = check();
    if (refusal.isEmpty())
        return true;
    Fail(refusal);
    return false;
}

void PanelReceiver::RequestNext()
{
    requested_ = std::min<qint64>(wire::panel::kMaxChunkBytes, size_ - received_);
    peer_.ExpectRaw(std::size_t(requested_));
    core_.Expect(peer_, RelmontCore::Wait::FileBytes);
    core_.WriteTo(peer_, wire::panel::BuildPanelChunkRequest(std::uint16_t(requested_)));
}

void PanelReceiver::OnFileBytes(const wire::Bytes& data)
{
    if (!file_)
        return;
    if (file_->write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) != qint64(data.size())) {
        const QString reason = file_->errorString();
        Abandon();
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
    // rename() puts the file in the name's place; a link planted there meanwhile is replaced, not followed.
    QString reason;
    if (!file_->flush())
        reason = file_->errorString();
    else if (::rename(QFile::encodeName(file_->fileName()).constData(), QFile::encodeName(path_).constData()) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else
        file_->setAutoRemove(false);
    if (reason.isEmpty())
        core_.Received().Stored(path_, size_);
    Abandon();
    if (!reason.isEmpty()) {
        Fail(QStringLiteral("文件写入失败: %1 (%2)").arg(path_, reason));
        return;
    }
    percent_ = 0;
    core_.ShowProgress(0, 100);
    progressTimer_.start();
}

void PanelReceiver::ProgressStep()
{
    ++percent_;
    core_.WriteTo(peer_, wire::panel::BuildDownloadProgress(std::uint16_t(percent_)));
    core_.ShowProgress(percent_, 100);
    if (percent_ >= 100) {
        progressTimer_.stop();
        core_.Served(peer_);
    }
}

void PanelReceiver::Fail(const QString& reason)
{
    peer_.Log(QStringLiteral("更新失败: ") + reason);
    core_.WriteTo(peer_, wire::panel::BuildDownloadProgress(0));
}

} // namespace tarvo::relmont
