// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelDownloadPolicy.h"

#include <utility>

ModelDownloadPolicy::ModelDownloadPolicy(QString host, QStringList contentDeliverySuffixes)
    : m_host(std::move(host))
    , m_suffixes(std::move(contentDeliverySuffixes))
{
}

const ModelDownloadPolicy &ModelDownloadPolicy::standard()
{
    static const ModelDownloadPolicy policy(QStringLiteral("huggingface.co"),
                                            {QStringLiteral(".hf.co"), QStringLiteral(".xethub.hf.co")});
    return policy;
}

bool ModelDownloadPolicy::allowsRedirect(const QUrl &target) const
{
    const QString host = target.host().toLower();
    bool hostAllowed = host == m_host || host.endsWith(QLatin1Char('.') + m_host);
    for (const QString &suffix : m_suffixes)
        hostAllowed = hostAllowed || host.endsWith(suffix);
    if (!hostAllowed || target.scheme() != QLatin1String("https"))
        return false;
    return target.userName().isEmpty() && target.password().isEmpty();
}
