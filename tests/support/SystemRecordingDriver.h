// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisApp/launch/SystemDesktopServices.h>

#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <memory>

// A Library driver over `library` whose engines record and deliver on the running desktop, for
// tests and test programs that record through the real engine. Only for a complete `desktop`.
inline std::shared_ptr<PublicEngineDriver> makeSystemRecordingDriver(const QString &library,
                                                                     const SystemDesktopServices &desktop,
                                                                     Scheduler &scheduler,
                                                                     PublicEngineDriver::ProviderFactory providerFactory)
{
    return std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration{
        .stateDirectory = library,
        .originDirectory = std::nullopt,
        .pasteTargetSnapshot = [] { return std::nullopt; },
        .stationSnapshot = {},
        .providerFactory = std::move(providerFactory),
        .engineOperations = desktop.engineOperations(),
        .scheduler = &scheduler,
    });
}
