// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineConfiguration.h"

#include <QuorvantisLib/transcription/RecordingProvider.h>

namespace {
const QString kStateFolder = QStringLiteral("/.tavro/quorvantis");

bool isSharedSuite(const QString &suiteName)
{
    // "com.tavro.quorvantis" prefixes the library's own labels; the other two are shared domains.
    // Compared exactly: " NSGlobalDomain" is a suite of its own.
    return suiteName == u"com.tavro.quorvantis" || suiteName == u"NSGlobalDomain"
           || suiteName == u"NSArgumentDomain";
}
}

RecordingEngineConfiguration::RecordingEngineConfiguration(const QString &isolatedHomePath,
                                                           const QString &preferencesSuiteName,
                                                           const QString &userHome)
{
    const auto refuse = [] { return RecordingProviderError(RecordingProviderError::Kind::invalidIsolation); };
    if (!isolatedHomePath.startsWith(u'/'))
        throw refuse();

    const QString isolatedHome = canonicalPath(isolatedHomePath);
    const QString resolvedUserHome = canonicalPath(userHome);
    // Resolved separately: the isolated state folder may be a link into the user's.
    if (isolatedHome == resolvedUserHome
        || canonicalPath(isolatedHome + kStateFolder) == canonicalPath(resolvedUserHome + kStateFolder))
        throw refuse();
    if (preferencesSuiteName.trimmed().isEmpty() || isSharedSuite(preferencesSuiteName))
        throw refuse();

    m_isolatedHomePath = isolatedHome;
    m_preferencesSuiteName = preferencesSuiteName;
}
