// The messages posted to the main window (by the receive thread, the page forms and the runtime cycle). Each is
// handled later on the main thread, in posting order; its number is the one the original window messages used.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tarvo {

enum class MainMessage : std::uint32_t {
    AlarmRecords = 0xCD,       // wParam: alarm record count
    FunctionKey = 0x405,       // wParam: key number, lParam: the pressed slot + 1 (0: none)
    TransferDone = 0xCACA,     // the server's whole transfer has arrived
    PageChange = 0xCBCB,       // wParam: page
    BufferRecords = 0xCD00,    // wParam: record count, lParam: list number
    MemoTooLong = 0xD9D9,
    ShowWindowPage = 0xDADA,
    PortError = 0xDBDB,        // wParam: the 1-based COM number
    RemoteExit = 0xDCDC,
};

// The main window's post box: the main window opens it while it exists; a message posted while it is closed is
// dropped. Post may be called from any thread: the message becomes a queued call into the window's handler, on
// the window's thread. The lock makes a post and the window's going exclusive; a call queued to a window that is
// then destroyed is dropped by Qt.
class MainMessagePost {
public:
    using Handler = std::function<void(MainMessage message, qintptr wParam, qintptr lParam)>;

    void Open(QObject* window, Handler handler)
    {
        std::lock_guard lock(mutex_);
        window_ = window;
        handler_ = std::move(handler);
    }
    // Closes the box when window is the one that opened it.
    void Close(const QObject* window)
    {
        std::lock_guard lock(mutex_);
        if (window_ == window) {
            window_ = nullptr;
            handler_ = nullptr;
        }
    }
    bool IsOpen() const
    {
        std::lock_guard lock(mutex_);
        return window_ != nullptr;
    }

    void Post(MainMessage message, qintptr wParam = 0, qintptr lParam = 0) const
    {
        std::lock_guard lock(mutex_);
        if (window_ == nullptr)
            return;
        QMetaObject::invokeMethod(
            window_, [handler = handler_, message, wParam, lParam] { handler(message, wParam, lParam); },
            Qt::QueuedConnection);
    }

private:
    mutable std::mutex mutex_;
    QObject* window_ = nullptr;
    Handler handler_;
};

} // namespace tarvo
