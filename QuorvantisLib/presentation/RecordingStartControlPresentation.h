// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// The title, spoken label and state of a host's start button.
struct RecordingStartControlPresentation {
    enum class Kind { record, recordAgain, tryAgain };
    static QList<Kind> allKinds() { return { Kind::record, Kind::recordAgain, Kind::tryAgain }; }

    // Enabled exactly when a recording can start, whatever the kind.
    static RecordingStartControlPresentation make(Kind kind, bool canStartRecording);

    QString title;
    QString accessibilityLabel;
    bool isEnabled = false;

    bool operator==(const RecordingStartControlPresentation &) const = default;
};
