// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RealtimeLiveStreamHost.h"

#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>

#include <QPointer>

#include <chrono>
#include <memory>

// The live transcription of one capture made with the user's own key: opens the client's session,
// then every 100 ms commits the audio at most about once a second while the capture records and
// shows the client's text, cleaned, as it changes. It ends when the client no longer streams (the
// capture's stop, finish or cancel stops it), and then reports an error the client was left with:
// in the log, and, while the capture still records, as the status that the live preview is off.
class RealtimeLiveStream {
public:
    static constexpr std::chrono::milliseconds kTick{100};
    // The least time between two accepted periodic commits.
    static constexpr quint64 kCommitSpacingMilliseconds = 900;

    // Runs on the main thread; `host` is reached only while `hostObject` (the same object) lives,
    // and the stream ends once it is gone. `wake` cuts the current sleep short: the stream goes on
    // (without sleeps cut short any more) until the client stops. `transcriptionLanguage` is the
    // setting as stored: "auto" sends no language, an empty one "en".
    static QCoro::Task<void> run(QPointer<QObject> hostObject, RealtimeLiveStreamHost &host,
                                 std::shared_ptr<RealtimeTranscriptionClient> client, QString transcriptionLanguage,
                                 Scheduler &scheduler, CancellationToken wake);
};
