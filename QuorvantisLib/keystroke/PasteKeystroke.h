// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteKeystrokeAttempt.h"
#include "SecureInputProbe.h"
#include "SecureInputState.h"

#include <QuorvantisPlatform/KeystrokePoster.h>

#include <qcorotask.h>

// What the paste keystroke did and the secure-input state to record for the delivery report.
struct PasteKeystrokeResult {
    PasteKeystrokeAttempt attempt;
    SecureInputState secureInput;

    bool operator==(const PasteKeystrokeResult &) const = default;
};

// Types the paste shortcut into the target, but never while secure input is on, nor while the
// target has not told whether it is: the text could then go to a password prompt or a locked screen. Both must outlive every post() that is under way.
class PasteKeystroke {
public:
    PasteKeystroke(const SecureInputProbe &secureInput, KeystrokePoster &poster);

    QCoro::Task<PasteKeystrokeResult> post(std::optional<qint32> targetPid);

private:
    const SecureInputProbe &m_secureInput;
    KeystrokePoster &m_poster;
};
