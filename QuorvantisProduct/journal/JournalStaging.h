// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QString>

#include <functional>

namespace JournalFiles {

// Replaces `target` durably: a new private staging file (a fresh UUID followed by `suffix`, in
// the target's folder) is filled by `fill`, flushed and renamed over the target; then
// `beforeDirectorySync` runs, when given, and the folder is flushed. The staging file is closed
// and deleted in every outcome. Failures of the staging file throw ProductError::storage(); errors
// of `fill` and of the callback are thrown as they are.
void replaceThroughStaging(const QString &target, const QString &suffix,
                           const std::function<void(const FileDescriptor &staging)> &fill,
                           const std::function<void()> &beforeDirectorySync = {});

}
