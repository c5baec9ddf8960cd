// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalTimingTrace.h"

// Gives each trace stage the fixed text that LocalTimingDiagnostics::format() prints after
// "stage=". The names are string literals, so the returned pointer stays valid for the whole run
// and the caller must not free it. Each text is spelled like its enumerator, so renaming a stage
// means changing both, and they stay plain ASCII because format() reads them as Latin-1.
const char *localTimingStageName(LocalTimingTrace::Stage stage)
{
    using Stage = LocalTimingTrace::Stage;
    // Without a default case, a compiler that checks switches over enums can warn when a new stage
    // has no name here.
    switch (stage) {
    case Stage::sessionCreated: return "sessionCreated";
    case Stage::previewOffered: return "previewOffered";
    case Stage::previewTaskStarted: return "previewTaskStarted";
    case Stage::previewWorkerStarted: return "previewWorkerStarted";
    case Stage::previewIdentityReady: return "previewIdentityReady";
    case Stage::previewConversionStarted: return "previewConversionStarted";
    case Stage::previewConversionFinished: return "previewConversionFinished";
    case Stage::previewSpawnStarted: return "previewSpawnStarted";
    case Stage::previewSpawned: return "previewSpawned";
    case Stage::previewReaped: return "previewReaped";
    case Stage::previewRecognitionSucceeded: return "previewRecognitionSucceeded";
    case Stage::previewRecognitionFailed: return "previewRecognitionFailed";
    case Stage::previewCallbackCompleted: return "previewCallbackCompleted";
    case Stage::inputEnded: return "inputEnded";
    case Stage::retentionStarted: return "retentionStarted";
    case Stage::retentionFinished: return "retentionFinished";
    case Stage::journalSealed: return "journalSealed";
    case Stage::journalRetired: return "journalRetired";
    case Stage::finishStarted: return "finishStarted";
    case Stage::previewJoined: return "previewJoined";
    case Stage::cacheValidationStarted: return "cacheValidationStarted";
    case Stage::cacheHit: return "cacheHit";
    case Stage::cacheMiss: return "cacheMiss";
    case Stage::finalConversionStarted: return "finalConversionStarted";
    case Stage::finalConversionFinished: return "finalConversionFinished";
    case Stage::finalSpawnStarted: return "finalSpawnStarted";
    case Stage::finalSpawned: return "finalSpawned";
    case Stage::finalReaped: return "finalReaped";
    case Stage::finalRecognitionFinished: return "finalRecognitionFinished";
    case Stage::cancelRequested: return "cancelRequested";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer; its
    // line then prints "stage=" with nothing after it.
    return "";
}
