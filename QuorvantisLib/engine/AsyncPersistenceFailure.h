// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureContext.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A fast-path capture whose text was pasted but whose background save failed: the reason and the
// capture's values that the recovery transcribes and stores it with.
struct AsyncPersistenceFailure {
    // The reason as the save gave it; sanitised before it is logged or shown.
    QString error;
    std::optional<QString> audioPath;
    QByteArray pcmData;
    CaptureContext context;
    quint64 pipelineGeneration = 0;
};
