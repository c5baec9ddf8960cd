// SPDX-License-Identifier: GPL-3.0-or-later
// Text finishing of the standalone mode: a capture's final text is delivered once, as dictation.
#include "RecordingEngine.h"

#include <QuorvantisFoundation/Graphemes.h>

void RecordingEngine::finishWithText(FinishedText finished)
{
    log(QStringLiteral("finishWithText chars=%1 rawChars=%2")
            .arg(graphemeCount(finished.text))
            .arg(graphemeCount(finished.rawTranscript)));
    const std::optional<quint64> generation = finished.pipelineGeneration;
    if (generation && !m_pipelineDeliveryGate.claim(*generation)) {
        log(QStringLiteral("duplicate delivery suppressed pipeline_generation=%1").arg(*generation));
        if (finished.deliveryCompleted)
            finished.deliveryCompleted();
        return;
    }
    m_delivery.pasteIntoFrontApp({
        .text = finished.text,
        .targetAppBundleIdentifier = finished.targetAppBundleIdentifier,
        .targetAppPid = finished.targetAppPid,
        .restoreClipboard = true,
        .deliveryKind = PasteDeliveryKind::ordinaryDictation,
        .captureID = std::nullopt,
        .selectionToken = {},
        .pipelineTrace = finished.pipelineTrace,
        .pipelineGeneration = generation,
        .deliveryCompleted = std::move(finished.deliveryCompleted),
    });
}
