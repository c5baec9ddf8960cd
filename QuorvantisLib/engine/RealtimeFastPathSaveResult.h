// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// How the companion's save of a fast-path transcript ended: exactly one of the two is present.
struct RealtimeFastPathSaveResult {
    // The recording was stored: the transcript the companion reports, else the text that was sent.
    std::optional<QString> text;
    // Nothing was stored: the reason as it came, not yet sanitised for a log line or the status.
    std::optional<QString> error;

    bool operator==(const RealtimeFastPathSaveResult &) const = default;
};
