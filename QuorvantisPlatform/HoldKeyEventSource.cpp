// SPDX-License-Identifier: GPL-3.0-or-later
#include "HoldKeyEventSource.h"

#include "linux/XInput2HoldKeyEventSource.h"

std::vector<HoldKeyEventSourceCandidate> systemHoldKeyEventSourceCandidates(const QString &holdKeyName)
{
    return {{QStringLiteral("xinput2-raw/root"), [holdKeyName](HoldKeyEventSource::Handler handler) {
                 return std::unique_ptr<HoldKeyEventSource>(
                     XInput2HoldKeyEventSource::create(holdKeyName, std::move(handler)));
             }}};
}
