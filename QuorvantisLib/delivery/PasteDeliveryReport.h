// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/keystroke/PasteKeystrokeAttempt.h>
#include <QuorvantisLib/keystroke/SecureInputState.h>
#include <QuorvantisLib/verification/PasteDeliveryEvidence.h>

#include <QString>

#include <optional>

// The account of one delivery transaction, written to the diagnostic log as one line.
struct PasteDeliveryReport {
    std::optional<QString> targetBundleIdentifier;
    qsizetype characterCount = 0; // user-perceived characters of the pasted text
    bool clipboardWriteVerified = false;
    bool clipboardChangeCountAdvanced = false;
    PasteAttempt attempt = PasteAttempt::notAttempted();
    // What the keystroke step saw; absent when that step did not run.
    std::optional<SecureInputState> secureInput;
    PasteDeliveryEvidence evidence
        = PasteDeliveryEvidence::unverified(PasteDeliveryUnverifiedReason::readBackNotAttempted());
    int readBackAttempts = 0;

    // "paste_delivery target=… chars=… clipboard=… clipboard_change_count=… events=… secure_input=…
    // delivery=… read_back_attempts=…", with nothing after the last number.
    QString logLine() const;

    bool operator==(const PasteDeliveryReport &) const = default;
};
