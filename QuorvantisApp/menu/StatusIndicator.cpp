// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusIndicator.h"

#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/model/SessionSnapshot.h>
#include <QuorvantisProduct/session/DurationText.h>

// Turns a session snapshot into the tray's symbol, description and title, then joins the last two
// into a tool tip.
StatusIndicator StatusIndicator::of(const SessionSnapshot &snapshot)
{
    // Tested before isBusy(), since a snapshot that is also busy would otherwise read "Recording".
    if (snapshot.showsConfirmedDelivery())
        return { Length::variable, QStringLiteral("checkmark.circle"), QStringLiteral("Pasted"), QStringLiteral(" Pasted") };
    if (snapshot.isBusy()) {
        const bool paused = snapshot.phase == RecordingPhase::paused;
        return { Length::variable, paused ? QStringLiteral("pause.circle") : QStringLiteral("record.circle"),
                 QStringLiteral("Recording"), QStringLiteral(" ") + durationText(snapshot.elapsed) };
    }
    return { Length::square, QStringLiteral("mic"), ProductIdentity::displayName(), QString() };
}

QString StatusIndicator::toolTip() const
{
    // The description already says what a title of one word would.
    const QString words = title.trimmed();
    // " Pasted" trims to the description and is shown once; " 01:05" gives "Recording 01:05"; an
    // empty title leaves the description alone.
    if (words.isEmpty() || words == description)
        return description;
    return description + QLatin1Char(' ') + words;
}
