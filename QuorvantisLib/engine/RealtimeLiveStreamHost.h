// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the live realtime stream of a capture reads of its engine and changes there: whether the
// capture still records, the raw live text last shown, the status line, and the home its log lines
// go to.
class RealtimeLiveStreamHost {
public:
    virtual ~RealtimeLiveStreamHost() = default;

    virtual const QString &home() const = 0;
    virtual bool isRecording() const = 0;
    virtual const QString &streamingText() const = 0;
    // Shows the live text: `raw` as it came, `cleaned` to the user. Called for every change of the
    // raw text, also when the cleaned one stays the same.
    virtual void showStreamingText(const QString &raw, const QString &cleaned) = 0;
    virtual void setStatusMessage(const QString &message) = 0;
};
