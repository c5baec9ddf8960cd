// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>

#include <QList>
#include <QString>

// A recording the service cannot have yet: its transcription is pending, failed or interrupted,
// and either no hosted limit stopped its live text or that text is blank. Its title changes stay
// on this computer until the service has it.
bool isLocalOnlyRecording(const RecordingItem &recording);

// Whether any entry of `recordings` under the identifier key `key` is local-only.
bool holdsLocalOnlyRecording(const QList<RecordingItem> &recordings, const QString &key);
