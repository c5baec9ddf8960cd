// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/auth/HostedAccessCredential.h>

#include <QDateTime>

#include <qcorotask.h>

// `token` as a credential valid for the next hour, longer than any stream a benchmark runs.
inline QCoro::Task<HostedAccessCredential> hostedHourCredential(QString token)
{
    co_return HostedAccessCredential{token, ReferenceDate{ReferenceDate::fromDateTime(QDateTime::currentDateTimeUtc())
                                                              .secondsSinceReferenceDate + 3600},
                                     std::nullopt};
}
