// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What the realtime client hands the post-capture pipeline when it finishes: the text it
// accumulated, whether every commit of the capture settled within the pipeline's budget, and the
// error that ended it, if one did.
struct RealtimeFinishResult {
    QString text {};
    bool settled = false;
    std::optional<QString> error {};

    bool operator==(const RealtimeFinishResult &) const = default;
};
