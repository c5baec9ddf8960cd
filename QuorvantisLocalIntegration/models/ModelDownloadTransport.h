// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalModelDownload.h"

#include <QuorvantisFoundation/Cancellation.h>

#include <QString>

#include <qcorotask.h>

#include <functional>

// The model installer's way to the network: stores the file at a model's source at a path.
class ModelDownloadTransport {
public:
    // Told the number of bytes received so far; may be called from any thread.
    using Progress = std::function<void(qint64 received)>;

    virtual ~ModelDownloadTransport() = default;

    // Returns once the whole file is at `destination`; throws otherwise, CancellationError once
    // `cancellation` is cancelled.
    virtual QCoro::Task<void> download(LocalModelDownload model, QString destination, Progress progress,
                                       CancellationToken cancellation) = 0;
};
