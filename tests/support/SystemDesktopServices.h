// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/RecordingEngineOperations.h>
#include <QuorvantisPlatform/linux/AtspiAccessibility.h>
#include <QuorvantisPlatform/linux/DBusScreenLock.h>
#include <QuorvantisPlatform/linux/X11ApplicationWorkspace.h>
#include <QuorvantisPlatform/linux/X11Clipboard.h>
#include <QuorvantisPlatform/linux/X11KeystrokePoster.h>
#include <QuorvantisPlatform/linux/X11ModifierState.h>
#include <QuorvantisPlatform/linux/XcbWindowTitles.h>

#include <memory>

// The desktop services of the running session (the display, the session and accessibility buses,
// the sound server of scripts/ci-services), for tests and test programs that record through the
// real engine. A service the session lacks stays empty.
struct SystemDesktopServices {
    bool isComplete() const { return workspace && clipboard && modifiers && poster && accessibility && titles; }

    // What a real engine records and delivers with; only when complete.
    RecordingEngineOperations engineOperations() const
    {
        return systemRecordingEngineOperations(PasteDeliveryDesktop{workspace.get(), clipboard.get(), accessibility.get(),
                                                                    &screenLock, modifiers.get(), poster.get()},
                                               *titles);
    }

    std::unique_ptr<X11ApplicationWorkspace> workspace = X11ApplicationWorkspace::create();
    std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    std::unique_ptr<X11ModifierState> modifiers = X11ModifierState::create();
    std::unique_ptr<X11KeystrokePoster> poster = modifiers ? X11KeystrokePoster::create(*modifiers) : nullptr;
    std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    std::unique_ptr<XcbWindowTitles> titles = XcbWindowTitles::create();
    DBusScreenLock screenLock;
};
