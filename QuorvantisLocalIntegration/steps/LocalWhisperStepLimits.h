// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The native step protocol's fixed values, in samples of the recognizer's 16 kHz input. The
// included recognizer must advertise exactly these; nothing here is ever taken from its files.
namespace local_step {

// The information value of the recognizer build that offers native steps.
inline constexpr const char *kVariant = "encoder-reuse-native-step-v1";
// The recognizer argument that switches the step mode on, the one followed by the request file's
// path, and the suffix of the response file after the output base.
inline constexpr const char *kStepArgument = "--quorvantis-step-v1";
inline constexpr const char *kRequestArgument = "--quorvantis-step-request";
inline constexpr const char *kOutputSuffix = ".step.json";

inline constexpr qint64 kSchemaVersion = 1;
inline constexpr qint64 kGridSamples = 160;                    // 10 ms
inline constexpr qint64 kNonFinalMinimumSamples = 484000;      // 30.25 s
inline constexpr qint64 kNonFinalMaximumSamples = 496000;      // 31 s
inline constexpr qint64 kFinalMaximumSamples = 976000;         // 61 s
inline constexpr qint64 kMaximumPromptTokens = 512;
inline constexpr qint64 kMaximumToken = 51865;
inline constexpr qint64 kMaximumSegments = 4096;
inline constexpr qint64 kMaximumTextBytes = 262144;            // UTF-8
inline constexpr qint64 kMaximumLanguageBytes = 32;            // UTF-8
inline constexpr qint64 kCaptureBytesPerSample = 3;            // 24 kHz 16-bit PCM per 16 kHz sample

// Whether `text` is a digest text: exactly 64 lower-case hexadecimal digits.
bool isHash(const QString &text);

// The length of `text` in UTF-8 bytes.
qint64 utf8Bytes(const QString &text);

} // namespace local_step
