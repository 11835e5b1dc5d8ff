// A panel downloader's side of a connection to Relmont, driven step by step by a test.
#pragma once

#include "protocol/panel_download.h"
#include "tests/link_server/meridan_test_support.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace tarvo::relmont::testing {

namespace panel = tarvo::wire::panel;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::WaitUntil;

// The downloader's side of the connection, driven step by step.
class ScriptedDownloader {
public:
    explicit ScriptedDownloader(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected(3000));
    }
    void Send(const wire::Bytes& bytes)
    {
        socket.write(Q(bytes));
        socket.flush();
    }
    std::optional<panel::FromPanel> Next(int timeoutMs = 5000)
    {
        std::optional<panel::FromPanel> message;
        WaitUntil(
            [&] {
                const QByteArray data = socket.readAll();
                decoder.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
                message = decoder.Next();
                return message.has_value();
            },
            timeoutMs);
        return message;
    }
    template <class T>
    T NextAs()
    {
        auto message = Next();
        if (!message || !std::holds_alternative<T>(*message)) {
            ADD_FAILURE() << "expected another message";
            return T{};
        }
        return std::get<T>(*message);
    }
    // Sends the header line and serves the chunk requests; returns the lengths asked for.
    std::vector<int> SendFile(const QByteArray& content, const std::string& name)
    {
        Send(panel::BuildHeaderLine(content.size(), name));
        std::vector<int> lengths;
        qsizetype sent = 0;
        do {
            const auto request = NextAs<panel::PanelChunkRequest>();
            lengths.push_back(request.length);
            socket.write(content.mid(sent, request.length));
            socket.flush();
            sent += request.length;
        } while (sent < content.size() && lengths.size() < 10000);
        return lengths;
    }

    QTcpSocket socket;
    panel::PanelDecoder decoder;
};

} // namespace tarvo::relmont::testing
