// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The language a recognizer run is told, and whether the recognizer knows it. whisper-cli takes a
// language by its code or its English name, in any letter case, or "auto"; for any other it prints
// its usage and exits 0 without a transcript, so a language it does not know is refused before a
// run instead of ending as an empty one.
namespace local_recognizer_language {

// The language after "--language": trimmed; "auto" when empty; the primary subtag, lower-cased,
// of a tag with a region or script ("pt_BR", "zh-Hant-TW"), which whisper-cli would refuse whole;
// otherwise as given.
QString argument(const QString &language);

// Whether whisper-cli knows argument(language).
bool isKnown(const QString &language);

} // namespace local_recognizer_language
