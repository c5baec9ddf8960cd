// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteKeystrokeAttempt.h"

// Turns the kind of a paste attempt into a fixed log word, without the holder; the four cases
// return, so the end is unreachable.
QString PasteAttempt::logToken() const
{
    switch (m_kind) {
    case Kind::refusedSecureInput:
        return QStringLiteral("not_posted_secure_input");
    case Kind::posted:
        return QStringLiteral("constructed_and_posted");
    case Kind::constructionFailed:
        return QStringLiteral("construction_failed");
    case Kind::notAttempted:
        return QStringLiteral("not_attempted");
    }
    Q_UNREACHABLE();
}
