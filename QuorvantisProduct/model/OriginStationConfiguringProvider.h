// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

// A transcription provider that can stamp its work with where it was recorded. The engine driver
// hands it the origin station and the origin device id when a capture starts. The contract is a
// virtual base, so that a provider may also be a LiveTranscriptionReportingProvider.
class OriginStationConfiguringProvider : public virtual RecordingTranscriptionProvider {
public:
    // A provider like this one whose work carries `station` (a validated label) and `deviceID`.
    virtual std::shared_ptr<RecordingTranscriptionProvider>
    withOriginStation(const std::optional<QString> &station, const std::optional<QUuid> &deviceID) const = 0;
};
