// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

// Where a recording, a paste receipt or a capture journal was made: this computer's station label
// (its host name) and the per-install origin device id kept in the file `origin-device-id`.
namespace OriginStation {

// A host label: at most 253 bytes, ASCII letters and digits with dots and hyphens between them.
std::optional<QString> validated(const std::optional<QString> &label);

// The validated label, else "Unknown computer".
QString label(const std::optional<QString> &label);

// This computer's host name, validated; nothing cached.
std::optional<QString> current();

// How long deviceID waits for another holder of the file's lock before it gives up.
inline constexpr std::chrono::milliseconds kDeviceIDLockWait{2000};

// Reads the device id in `folder`, creating the folder (0700) and the file (0600, lower-case UUID
// text) when missing; file and folder are flushed on every successful call. Blocking: run it off
// the main thread. Throws ProductError with the save or the read error, or FileError when the
// folder cannot be made.
QUuid deviceID(const QString &folder, std::chrono::milliseconds lockWait = kDeviceIDLockWait);

}
