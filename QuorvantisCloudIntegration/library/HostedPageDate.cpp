// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedPageDate.h"

#include "HostedPageDecodeFailure.h"

#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Json.h>

#include <optional>

// Reads the text once and tries the form with fractional seconds first, so "2024-05-01T12:00:00Z"
// fails the first parse and is read by the second.
QDateTime hostedPageDate(const QJsonObject &object, const QString &key)
{
    const QString text = json::requireString(object, key);
    std::optional<QDateTime> date = parseIso8601(text, FractionalSeconds::With);
    if (!date)
        date = parseIso8601(text, FractionalSeconds::Without);
    if (!date)
        throw HostedPageDecodeFailure();
    return *date;
}
