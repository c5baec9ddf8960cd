// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

// Whether two texts are canonically equivalent: "é" written as one code point equals "e" followed
// by the combining acute accent.
bool canonicallyEqual(QStringView first, QStringView second);
