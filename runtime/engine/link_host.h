// What the server link client shows on the main window: the status text, the connect button and the address
// bar, the status-bar blinkers, and the dispatch of the messages the receive thread posts. The client keeps what
// it shows and reads the host and the ports from the settings; it never asks the window. Every call comes on the
// main thread.
#pragma once

#include "runtime/engine/main_message.h"

#include <QString>
#include <cstdint>

namespace tarvo {

class LinkHost {
public:
    virtual ~LinkHost() = default;

    // First status panel.
    virtual void SetStatusText(const QString& text) = 0;

    // Connect button "连接" and its hint.
    virtual void SetConnectEnabled(bool enabled) = 0;
    virtual void SetConnectHint(const QString& hint) = 0;

    // Address bar: the host box and its list, and the forwarding port box (TCPPort).
    virtual void SetHostBoxText(const QString& text) = 0;
    virtual void AddHostToList(const QString& text) = 0;
    virtual void FocusForwardingPort() = 0;

    // Status-bar blinkers driven by the 500 ms tick.
    virtual void ForcedExitCaptionTick() = 0;         // alternates the forced-exit caption colour while it shows
    virtual void ShowEventCounter(const QString& label, bool red) = 0;
    virtual void ToggleLinkIcon() = 0;

    // A message posted by the receive thread, delivered on the main thread in posting order.
    virtual void PostedMessage(MainMessage message, int wParam) = 0;
};

} // namespace tarvo
