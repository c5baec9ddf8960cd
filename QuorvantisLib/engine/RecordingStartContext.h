// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <QString>

#include <memory>
#include <optional>

// What a start learns through Accessibility, without holding up the main thread.
struct RecordingStartAXSnapshot {
    std::optional<QString> focusedWindowTitle;
    // The target's selected text, taken only by a standalone engine with intent detection on,
    // Accessibility trusted and a target process.
    std::shared_ptr<const AccessibilitySelectionToken> selectionToken {};
    bool operator==(const RecordingStartAXSnapshot &) const = default;
};

// The post-processing settings of one capture. With a transcription provider the engine does no
// post-processing of its own, so only the language and the clean-up defaults are set.
struct RecordingProcessingConfiguration {
    QString transcriptionPrompt;
    QString transcriberPrompt;
    QString postProcessingMode = QStringLiteral("auto");
    QString transcriptionLanguage;
    QString transcriptionModel;
    QString transcriberModel;
    QString enhancementModel;
    QString intentModel;
    bool intentDetectionEnabled = false;
    QString enhanceTriggersJSON = QStringLiteral("[]");
    QString keywordTransformsJSON = QStringLiteral("{}");
    bool operator==(const RecordingProcessingConfiguration &) const = default;
};

// The clean-up prompt and mode ("off", "always" or "auto") a capture hands the companion.
struct RecordingCleanupPreferences {
    QString systemPrompt;
    QString postProcessingMode = QStringLiteral("auto");
    bool operator==(const RecordingCleanupPreferences &) const = default;
};

// The start context a capture carries to its stop. The project fields are set only in the
// standalone mode, from its project store.
struct RecordingStartResolvedContext {
    RecordingStartAXSnapshot accessibility;
    RecordingProcessingConfiguration processing;
    std::optional<QString> canonicalProjectId {}; // the companion's id of the active project
    std::optional<QString> displayProjectId {}; // the store's active id
    std::optional<QString> activeProjectName {};
    const std::shared_ptr<const AccessibilitySelectionToken> &selectionToken() const
    {
        return accessibility.selectionToken;
    }
    bool operator==(const RecordingStartResolvedContext &) const = default;
};
