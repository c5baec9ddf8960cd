// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Well-formed SHA-256 digests the step record tests put in requests, contexts and responses.
inline const QString kHelper = QString(64, QLatin1Char('a'));
inline const QString kModel = QString(64, QLatin1Char('b'));
inline const QString kSettings = QString(64, QLatin1Char('c'));
inline const QString kInput = QString(64, QLatin1Char('d'));
