// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Which format of the microphone the recorder taps: the device's own (inputScope) or the
// sound system's processing format (outputScope).
enum class NativePCMRecorderTapFormatSelection {
    inputScope,
    outputScope,
};

QString toString(NativePCMRecorderTapFormatSelection selection);
std::optional<NativePCMRecorderTapFormatSelection>
nativePCMRecorderTapFormatSelectionFromString(const QString &rawValue);
