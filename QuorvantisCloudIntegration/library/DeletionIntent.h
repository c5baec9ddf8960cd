// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/JsonWriter.h>

#include <QJsonObject>
#include <QUrl>

#include <optional>

// A recording whose deletion the service has not yet completed, with the local audio file it had
// when the deletion was asked for; that file is removed once the service has deleted the recording.
struct DeletionIntent {
    std::optional<QUrl> audioURL {};

    // The URL as an absolute, fully encoded string; left out when there is none.
    void writeJson(json::Writer &writer) const;
    // Throws JsonError, also for a string that is not an absolute URL; null reads as none.
    static DeletionIntent fromJson(const QJsonObject &object);

    bool operator==(const DeletionIntent &) const = default;
};
