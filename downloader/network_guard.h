// What keeps Flashor's tests away from the machine's network: while TARVO_UNDER_TEST is set (the test entry sets
// it, and programs started by tests inherit it) connections go to loopback addresses only and no adapter address
// is changed. A panel connection goes through a PanelConnector, so a test can stand a scripted one in its place.
#pragma once

#include <QString>

class QTcpSocket;

namespace tarvo::flashor {

bool UnderTest();
// "localhost" (any case), 127.0.0.0/8 or ::1.
bool IsLoopbackHost(const QString& host);

class PanelConnector {
public:
    virtual ~PanelConnector() = default;
    // Starts connecting the socket; false when the connection is refused before it starts.
    virtual bool Connect(QTcpSocket& socket, const QString& host, quint16 port) = 0;
};

// Connects to the host given; under tests only to a loopback host.
class SocketConnector : public PanelConnector {
public:
    bool Connect(QTcpSocket& socket, const QString& host, quint16 port) override;
};

} // namespace tarvo::flashor
