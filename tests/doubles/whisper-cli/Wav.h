// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

struct WavFormat {
    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;
};

// The recognizer's input: a RIFF WAVE file of 16 kHz mono 16-bit PCM. nullopt for anything else.
std::optional<WavFormat> readWav(const QString &path);
