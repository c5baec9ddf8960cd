// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QAbstractSlider;

// Gives `slider`, a playback position slider counting milliseconds, the accessible interface of
// one: the slider role, the value and range in seconds, and the position as minutes and seconds
// ("00:03") as its value text. Qt 6.4's AT-SPI bridge passes no value text on, so the same words are
// its description as well, where a screen reader reads them. Called before anything else changes
// the slider: Qt keeps the interface it made first.
void makePlaybackPositionAccessible(QAbstractSlider &slider);
