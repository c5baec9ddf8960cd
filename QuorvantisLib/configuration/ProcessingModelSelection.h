// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The models, prompt, trigger phrases and keyword transforms the post-capture processing of one
// standalone capture uses. The two JSON fields are compact JSON texts: an array of trigger phrases
// and an object of keyword transforms.
struct ProcessingModelSelection {
    QString transcriptionPrompt;
    QString transcriptionModel;
    QString transcriberModel;
    QString enhancementModel;
    QString intentModel;
    QString enhanceTriggersJSON;
    QString keywordTransformsJSON;
    bool operator==(const ProcessingModelSelection &) const = default;
};
