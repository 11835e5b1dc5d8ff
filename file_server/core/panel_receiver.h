// Relmont standing in for an operator panel: one connection's side of the panel download. It answers the
// version query with the update permission, accepts a download only while updates are allowed, asks for the file
// in chunks of at most 2,048 bytes, keeps it under a bare name in the receive folder (drive "C:\", the name
// prefixed "收到"), and then acknowledges with progress 1..100, one step every 20 ms. A name that is a link is
// never written through, a name that is not clean GBK, no name a file can have or too long is refused before the
// file is asked for, and the received files together stay within the core's quotas of bytes and of files; each
// refusal is answered as a failed update.
#pragma once

#include "protocol/word_frame.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QTemporaryFile;

namespace tarvo::relmont {

class RelmontCore;
class RelmontConnection;

// Largest file a downloader may send: a project archive or a panel runtime is far smaller.
inline constexpr qint64 kMaxPanelFileBytes = 256 * 1024 * 1024;
inline constexpr int kProgressStepMs = 20;

class PanelReceiver : public QObject {
    Q_OBJECT
public:
    PanelReceiver(RelmontCore& core, RelmontConnection& peer);
    ~PanelReceiver() override;

    void OnQuery();
    void OnStart(std::uint16_t initialise);
    void OnHeaderLine(const std::string& line);
    void OnFileBytes(const wire::Bytes& data);
    // The received file's full path while one is being received or was received last.
    const QString& Path() const { return path_; }
    // A download is under way: its header line or its bytes are awaited, or its progress is being reported.
    bool Busy() const { return awaitingLine_ || file_ || progressTimer_.isActive(); }
    // The file's bytes are being received.
    bool Receiving() const { return file_ != nullptr; }
    // Ends the download under way, if any: its part file goes and its share of the quota is given back.
    void Abandon();

private:
    bool Admitted(const QString& folder, qint64 size);
    void RequestNext();
    void Fail(const QString& reason);
    void ProgressStep();

    RelmontCore& core_;
    RelmontConnection& peer_;
    // The file as it arrives, beside its final name, put in place by rename once whole.
    std::unique_ptr<QTemporaryFile> file_;
    qint64 reserved_ = 0;
    int reservedFiles_ = 0;
    QString path_;
    qint64 size_ = 0;
    qint64 received_ = 0;
    qint64 requested_ = 0;
    int percent_ = 0;
    bool awaitingLine_ = false;
    QTimer progressTimer_;
};

} // namespace tarvo::relmont
