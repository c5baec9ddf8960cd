// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <chrono>

// A client of the control socket for tests. The blocking socket work runs on a thread of its own,
// so the server's main loop goes on while a test waits for the answer.
namespace controlTestClient {

// A connected blocking socket; invalid when the connection failed.
FileDescriptor connectTo(const QString &socketPath);

// Every byte the server sends until it closes the connection or `timeout` passes.
QByteArray readToEnd(const FileDescriptor &socket, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The bytes up to the first line feed and any that came with them; less when the server closes
// the connection or `timeout` passes first.
QByteArray readLine(const FileDescriptor &socket, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// readToEnd on a thread of the client; `socket` must outlive the future.
QFuture<QByteArray> readLater(const FileDescriptor &socket);

// Connects, sends the pieces with `pause` between them, then reads to the end (for at most
// `readTimeout`).
QFuture<QByteArray> exchange(const QString &socketPath, QList<QByteArray> pieces,
    std::chrono::milliseconds pause = std::chrono::milliseconds(0),
    std::chrono::milliseconds readTimeout = std::chrono::seconds(5));

}
