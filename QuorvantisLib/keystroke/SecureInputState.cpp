// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecureInputState.h"

// Builds log texts for secure-input states, nesting the holder's token in the state's: pid 42
// without an identifier gives "active(pid=42,app=unknown)".
QString SecureInputHolder::logToken() const
{
    const QString unknown = QStringLiteral("unknown");
    return QStringLiteral("pid=") + (pid ? QString::number(*pid) : unknown) + QStringLiteral(",app=")
        + bundleIdentifier.value_or(unknown);
}

QString SecureInputState::logToken() const
{
    switch (m_kind) {
    case Kind::active:
        // The dereference relies on the factories, which give active and unanswered a holder.
        return QStringLiteral("active(") + m_holder->logToken() + QLatin1Char(')');
    case Kind::inactive:
        return QStringLiteral("inactive");
    case Kind::unknown:
        return QStringLiteral("unknown");
    case Kind::unanswered:
        return QStringLiteral("unanswered(") + m_holder->logToken() + QLatin1Char(')');
    }
    Q_UNREACHABLE();
}
