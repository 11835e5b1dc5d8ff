// Relmont standing in for an operator panel: one connection's side of the panel download. It answers the
// version query with the update permission, accepts a download only while updates are allowed, asks for the file
// in chunks of at most 2,048 bytes, keeps it under a bare name in the receive folder (drive "C:\", the name
// prefixed "收到"), and then acknowledges with progress 1..100, one step every 20 ms.
#pragma once

#include "protocol/word_frame.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QSaveFile;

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

private:
    void RequestNext();
    void Fail(const QString& reason);
    void ProgressStep();

    RelmontCore& core_;
    RelmontConnection& peer_;
    std::unique_ptr<QSaveFile> file_;
    QString path_;
    qint64 size_ = 0;
    qint64 received_ = 0;
    qint64 requested_ = 0;
    int percent_ = 0;
    QTimer progressTimer_;
};

} // namespace tarvo::relmont
