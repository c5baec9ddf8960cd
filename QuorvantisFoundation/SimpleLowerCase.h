// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

// Unicode simple (one-to-one, locale-independent) lower-casing, scalar by scalar; a lone
// surrogate stays as it is.
QString simpleLowerCase(QStringView text);
