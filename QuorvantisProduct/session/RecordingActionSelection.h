// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>

#include <QString>

#include <functional>
#include <optional>

class ProductSession;

// One Library recording chosen in a view, tied to the Library generation current when it was
// chosen: once the Library's context moves on (an account change, a driver replacement, a hosted
// context change) or an account change is under way, the choice names nothing.
struct RecordingActionSelection {
    // Asks where to write the recording's transcript; none when the user declines.
    using DestinationChooser = std::function<std::optional<QString>(const RecordingItem &recording)>;
    // Writes the recording's transcript to the path; throws when it cannot.
    using TranscriptWriter = std::function<void(const RecordingItem &recording, const QString &path)>;

    QString recordingID;
    quint64 generation = 0;

    // The chosen recording as the session now holds it, if the choice still stands.
    std::optional<RecordingItem> recording(const ProductSession &session) const;

    // Writes the chosen recording's transcript where `chooseDestination` says. False, with nothing
    // written, when the recording is gone or has no text, before or after the choice of
    // destination, or when no destination was chosen; the writer's error is passed on.
    bool exportRecording(const ProductSession &session, const DestinationChooser &chooseDestination,
                         const TranscriptWriter &write) const;
};
