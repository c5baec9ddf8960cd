// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingSubmission.h"

#include <QuorvantisLib/keystroke/SecureInputProbe.h>

#include <QuorvantisPlatform/KeystrokePoster.h>
#include <QuorvantisPlatform/ModifierState.h>

#include <qcorotask.h>

#include <functional>

// Types the automatic submit key: Return for `enter`, Ctrl+Return for `commandEnter`. Keys go to
// whatever window has the focus, not to one process, so the target's readiness is checked again
// right before the key is typed, together with secure input and held modifiers.
class SubmitKeystroke {
public:
    SubmitKeystroke(const SecureInputProbe &secureInput, const ModifierState &modifiers, KeystrokePoster &poster);

    // False, with nothing typed, when secure input is not known to be off, a modifier is held, the
    // target is no longer ready, or the key events could not be made.
    QCoro::Task<bool> post(RecordingSubmitKey key, qint32 targetPid, std::function<bool()> targetReady);

private:
    const SecureInputProbe &m_secureInput;
    const ModifierState &m_modifiers;
    KeystrokePoster &m_poster;
};
