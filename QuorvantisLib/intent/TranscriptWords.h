// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QStringView>

// The words of `text`, split at white space and line breaks, each without the punctuation
// (Unicode general category P) at its ends, in order; a word of punctuation alone is dropped.
// Punctuation inside a word ("don't") and symbols ("$", "+") stay.
QStringList punctuationTrimmedWords(QStringView text);
