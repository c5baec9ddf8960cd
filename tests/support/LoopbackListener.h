// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>

// A listening socket a test holds, on a loopback TCP port or a file-system Unix socket; it tells
// whether anything connected to it.
class Listener {
public:
    static Listener tcp()
    {
        // The socket does not block, which is what lets wasReached answer at once when nobody has
        // connected.
        Listener listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the kernel picks a free one and tests running side by side
        // do not compete for a fixed number.
        listener.listenOn(reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        // Only after the bind can the chosen port be read back; it comes in network byte order.
        getsockname(listener.m_descriptor, reinterpret_cast<sockaddr *>(&address), &length);
        listener.port = ntohs(address.sin_port);
        return listener;
    }

    static Listener unix(const QString &path)
    {
        Listener listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and its last byte is never written, so the path stays
        // terminated.
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
        // Binding creates the socket's file, and fails when something already exists at that path.
        listener.listenOn(reinterpret_cast<sockaddr *>(&address), sizeof address);
        return listener;
    }

    // The source is left with -1, so only one of the two closes the descriptor.
    Listener(Listener &&other) noexcept : port(other.port), m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    ~Listener()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }

    bool wasReached() const
    {
        // The kernel completes connections while they queue, so a client counts even before this
        // call. Each call takes one off the queue: after a single client the first call returns
        // true and the next false.
        const int connection = accept(m_descriptor, nullptr, nullptr);
        if (connection < 0)
            return false;
        close(connection);
        return true;
    }

    quint16 port = 0;

private:
    explicit Listener(int descriptor) : m_descriptor(descriptor) {}
    void listenOn(sockaddr *address, socklen_t length)
    {
        // ASSERT_EQ returns from this function only, and needs it to return void.
        ASSERT_EQ(bind(m_descriptor, address, length), 0) << std::strerror(errno);
        ASSERT_EQ(listen(m_descriptor, 4), 0);
    }
    int m_descriptor;
};
