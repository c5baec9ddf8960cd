// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The number of user-perceived characters (grapheme clusters) in `text`: "é" counts one whether it
// is stored composed or as e plus an accent, a flag emoji counts one, and so does CR LF.
qsizetype userPerceivedCharacterCount(const QString &text);
