// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutSetup.h"

#include <chrono>

RecordingShortcutSetup::RecordingShortcutSetup(Wait wait)
    : m_wait(std::move(wait))
{
}

std::shared_ptr<RecordingShortcutSetup> RecordingShortcutSetup::withDefaultWait(Scheduler &scheduler)
{
    return std::make_shared<RecordingShortcutSetup>([&scheduler](CancellationToken cancellation) {
        return scheduler.sleep(std::chrono::seconds(12), std::move(cancellation));
    });
}
