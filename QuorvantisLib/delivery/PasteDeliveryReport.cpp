// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteDeliveryReport.h"

// Flattens the report into one line of space-separated key=value fields in a fixed order. Fields
// without a value still appear, so the set of keys stays the same: a missing target reads "?", and
// secure input reads "not_probed" when the keystroke step did not run.
QString PasteDeliveryReport::logLine() const
{
    return QStringLiteral("paste_delivery target=") + targetBundleIdentifier.value_or(QStringLiteral("?"))
        + QStringLiteral(" chars=") + QString::number(characterCount) + QStringLiteral(" clipboard=")
        + (clipboardWriteVerified ? QStringLiteral("verified") : QStringLiteral("unverified"))
        + QStringLiteral(" clipboard_change_count=")
        + (clipboardChangeCountAdvanced ? QStringLiteral("advanced") : QStringLiteral("unchanged"))
        + QStringLiteral(" events=") + attempt.logToken() + QStringLiteral(" secure_input=")
        + (secureInput ? secureInput->logToken() : QStringLiteral("not_probed")) + QStringLiteral(" delivery=")
        + evidence.logToken() + QStringLiteral(" read_back_attempts=") + QString::number(readBackAttempts);
}
