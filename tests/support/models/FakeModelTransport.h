// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/models/ModelFixtures.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLocalIntegration/models/ModelDownloadTransport.h>

#include <QFuture>
#include <QPromise>

#include <qcorotimer.h>

#include <exception>
#include <memory>
#include <optional>

// A transport that "downloads" the bytes it is given: it writes them to the destination,
// reporting progress per piece, optionally waits for the test to release it first (or once
// `holdAt` bytes are reported), and fails with `error` when one is set.
class FakeModelTransport final : public ModelDownloadTransport {
public:
    QCoro::Task<void> download(LocalModelDownload, QString destination, Progress progress,
                               CancellationToken cancellation) override
    {
        ++calls;
        destinations.append(destination);
        writeFile(destination, {});
        if (held) {
            const SharedTask<void> released = gate->future();
            co_await released;
        }
        cancellation.throwIfCancelled();
        if (error)
            std::rethrow_exception(error);
        // Each piece on a turn of the event loop of its own, as a network reply delivers them.
        for (qint64 offset = 0; offset < bytes.size(); offset += pieceSize) {
            const qint64 received = std::min<qint64>(offset + pieceSize, bytes.size());
            progress(received);
            if (holdAt && received >= *holdAt && offset < *holdAt) {
                const SharedTask<void> released = gate->future();
                co_await released;
                cancellation.throwIfCancelled();
            }
            QCoro::Task<> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await nextTurn;
        }
        writeFile(destination, bytes);
    }

    // Lets a held download go on.
    void release()
    {
        gate->start();
        gate->finish();
    }

    QByteArray bytes;
    qint64 pieceSize = 64 * 1024;
    bool held = false;
    std::optional<qint64> holdAt;
    std::exception_ptr error;
    int calls = 0;
    QStringList destinations;

private:
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
};
