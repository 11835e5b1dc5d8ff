/*
 * Refuses non-loopback panel connections before the socket starts, but only while tests run;
 * otherwise every host is passed on, trimmed.
 */
#include "downloader/network_guard.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

namespace tarvo::flashor {

bool UnderTest() { return !qEnvironmentVariableIsEmpty("TARVO_UNDER_TEST"); }

bool IsLoopbackHost(const QString& host)
{
    const QString h = host.trimmed();
    if (h.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // setAddress fails on a host name, so any name other than localhost counts as not loopback.
    return address.setAddress(h) && address.isLoopback();
}

bool SocketConnector::Connect(QTcpSocket& socket, const QString& host, quint16 port)
{
    if (UnderTest() && !IsLoopbackHost(host)) {
        qWarning().noquote() << "under test: connection to" << host << "refused, loopback only";
        return false;
    }
    socket.connectToHost(host.trimmed(), port);
    return true;
}

} // namespace tarvo::flashor
