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

// The desktop services the engines record and deliver with on the running session: the X11
// workspace, clipboard, modifier state and key poster, the accessibility bus, window titles and
// the screen lock. Made once per process (the application's shell services, or a test program)
// and kept for its life. A service the session lacks stays empty.
struct SystemDesktopServices {
    SystemDesktopServices() = default;
    // Over a clipboard made before, on Qt's own display connection (the application's, which needs
    // it before the rest).
    explicit SystemDesktopServices(std::shared_ptr<X11Clipboard> clipboard)
        : clipboard(std::move(clipboard))
    {
    }

    // The display's services are there: the workspace, the clipboard and the window titles.
    bool hasDisplay() const { return workspace && clipboard && titles; }
    bool isComplete() const { return hasDisplay() && modifiers && poster && accessibility; }

    // What a real engine records and delivers with; only with a display. Without the key poster
    // or the accessibility bus, delivery takes its copy-only road and no selection is read.
    RecordingEngineOperations engineOperations() const
    {
        RecordingEngineOperations operations = systemRecordingEngineOperations(
            PasteDeliveryDesktop{workspace.get(), clipboard.get(), accessibility.get(), &screenLock, modifiers.get(),
                                 poster.get()},
            *titles);
        if (!accessibility)
            operations.selectionCapture = {};
        return operations;
    }

    std::unique_ptr<X11ApplicationWorkspace> workspace = X11ApplicationWorkspace::create();
    std::shared_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    std::unique_ptr<X11ModifierState> modifiers = X11ModifierState::create();
    std::unique_ptr<X11KeystrokePoster> poster = modifiers ? X11KeystrokePoster::create(*modifiers) : nullptr;
    std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    std::unique_ptr<XcbWindowTitles> titles = XcbWindowTitles::create();
    DBusScreenLock screenLock;
};
