// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/delivery/PasteDeliveryOutcome.h>
#include <QuorvantisLib/keystroke/PasteKeystrokeAttempt.h>
#include <QuorvantisLib/keystroke/SecureInputState.h>
#include <QuorvantisLib/target/PasteActivationReadiness.h>
#include <QuorvantisLib/verification/PasteDeliveryEvidence.h>

#include <QString>

#include <ostream>

// Failure messages show the log tokens instead of bytes.

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// GoogleTest finds this overload by the argument's type. Being inline lets several test files
// include the header without duplicate definitions.
inline void PrintTo(const PasteDeliveryEvidence &evidence, std::ostream *out)
{
    *out << evidence.logToken().toStdString();
}

inline void PrintTo(const SecureInputState &state, std::ostream *out)
{
    *out << state.logToken().toStdString();
}

inline void PrintTo(const PasteKeystrokeAttempt &attempt, std::ostream *out)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a kind added later. Until it gets a case, such a kind would print nothing.
    switch (attempt.kind()) {
    // Only this branch dereferences holder(); the other two print a fixed word and leave it alone.
    case PasteKeystrokeAttempt::Kind::refusedSecureInput:
        *out << "refusedSecureInput(" << attempt.holder()->logToken().toStdString() << ")";
        return;
    case PasteKeystrokeAttempt::Kind::posted:
        *out << "posted";
        return;
    case PasteKeystrokeAttempt::Kind::constructionFailed:
        *out << "constructionFailed";
        return;
    }
}

inline void PrintTo(const PasteDeliveryOutcome &outcome, std::ostream *out)
{
    *out << outcome.logText().toStdString();
}

inline void PrintTo(const PasteActivationReadiness &readiness, std::ostream *out)
{
    switch (readiness.kind()) {
    // As with the holder above, failure() is dereferenced only under the kind that goes with it,
    // so keep it out of the other branches.
    case PasteActivationReadiness::Kind::unavailable:
        *out << "unavailable(" << toString(*readiness.failure()).toStdString() << ")";
        return;
    case PasteActivationReadiness::Kind::ready:
        *out << "ready";
        return;
    case PasteActivationReadiness::Kind::waitingForFocus:
        *out << "waitingForFocus";
        return;
    }
}
