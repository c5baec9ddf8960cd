// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/CaptureWav.h>

#include <QtGlobal>

#include <chrono>

// How much a capture journal holds in memory and how often it commits to stable storage.
struct CaptureJournalLimits {
    // Most bytes accepted by append() and not yet handled by the journal's queue (ten seconds).
    qint64 queuedBytes = 480000;
    // Written but uncommitted bytes that make a write checkpoint at once (one second).
    qint64 checkpointBytes = 48000;
    // Period of the checkpoint timer.
    std::chrono::nanoseconds checkpointInterval = std::chrono::seconds(1);
    // Most PCM bytes one journal holds: what a WAV header can describe.
    qint64 payloadBytes = qint64(kMaxWavPayloadBytes);
};
