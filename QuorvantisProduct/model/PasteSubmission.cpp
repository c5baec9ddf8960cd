// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteSubmission.h"

// Turns the record of a submit key into the texts a user reads: a short title and a longer
// explanation, both chosen by the outcome. The key itself matters only for a posted key, whose
// title is built from the key's own title. Each switch names its cases without a default and ends
// in Q_UNREACHABLE, so a new key or outcome needs a branch in every switch that covers it; falling
// out of one is undefined behaviour.
QString title(RecordingSubmitKey key)
{
    switch (key) {
    case RecordingSubmitKey::enter:
        return QStringLiteral("Enter");
    case RecordingSubmitKey::commandEnter:
        return QStringLiteral("Ctrl+Enter");
    }
    Q_UNREACHABLE();
}

QString title(const PasteSubmission &submission)
{
    switch (submission.outcome) {
    case RecordingSubmissionOutcome::keyPosted:
        // For `commandEnter` this gives "Ctrl+Enter requested". The word is "requested" because
        // posting the key does not show that the destination acted on it.
        return title(submission.key) + QStringLiteral(" requested");
    case RecordingSubmissionOutcome::skippedUnverified:
        return QStringLiteral("Skipped — paste unverified");
    case RecordingSubmissionOutcome::skippedTargetChanged:
        return QStringLiteral("Skipped — field changed");
    case RecordingSubmissionOutcome::cancelled:
        return QStringLiteral("Cancelled");
    case RecordingSubmissionOutcome::failed:
        return QStringLiteral("Submit key unavailable");
    }
    Q_UNREACHABLE();
}

QString detail(const PasteSubmission &submission)
{
    switch (submission.outcome) {
    case RecordingSubmissionOutcome::keyPosted:
        return QStringLiteral("The submit key was dispatched. Message delivery is not verified.");
    case RecordingSubmissionOutcome::skippedUnverified:
        return QStringLiteral("The pasted text could not be verified, so no submit key was sent.");
    case RecordingSubmissionOutcome::skippedTargetChanged:
        return QStringLiteral("The destination or its text field changed, so no submit key was sent.");
    case RecordingSubmissionOutcome::cancelled:
        return QStringLiteral("The recording action was cancelled before the submit key was sent.");
    case RecordingSubmissionOutcome::failed:
        return QStringLiteral("The submit key could not be dispatched. You can submit the text yourself.");
    }
    Q_UNREACHABLE();
}
