// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductPreferences.h>

#include <array>

// The two documents the preferences writer saves by turns: large, so that a kill is likely to land
// while one of them is being written.
inline std::array<ProductPreferences, 2> alternatingDocuments()
{
    ProductPreferences first;
    first.localModelPath = QString(600 * 1024, u'a');
    ProductPreferences second;
    second.localModelPath = QString(500 * 1024, u'b');
    second.mode = TranscriptionMode::hosted;
    return { first, second };
}
