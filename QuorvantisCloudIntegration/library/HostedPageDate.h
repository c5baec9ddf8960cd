// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// The date of a hosted Library record under `key`: a JSON string holding an internet date-time
// with a time-zone designator, with or without fractional seconds, returned in UTC. A missing
// member, null or another JSON type throws JsonError; a text of any other form, a bare date or a
// date without zone among them, throws HostedPageDecodeFailure.
QDateTime hostedPageDate(const QJsonObject &object, const QString &key);
