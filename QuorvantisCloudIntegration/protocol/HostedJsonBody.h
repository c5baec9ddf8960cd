// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The JSON object a hosted API answered with. A body that is not JSON throws JsonError; JSON
// that is not an object throws ProductError with `notAnObject`, the caller's sentence.
QJsonObject hostedJsonObject(const QByteArray &body, const QString &notAnObject);
