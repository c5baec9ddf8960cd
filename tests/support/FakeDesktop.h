// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/delivery/PasteDeliveryDesktop.h>
#include <QuorvantisPlatform/RunningApplication.h>

#include <tests/support/FakeAccessibility.h>
#include <tests/support/FakeApplicationWorkspace.h>
#include <tests/support/FakeClipboard.h>
#include <tests/support/FakeKeystrokePoster.h>
#include <tests/support/FakeModifierState.h>
#include <tests/support/FakeScreenLock.h>

// The editor the fake desktop can show in front, with its one text field.
inline constexpr qint32 kEditorPid = 4242;
inline const QString kEditor = QStringLiteral("org.example.Editor");
inline const QString kField = QStringLiteral("/editor/field");

// Every desktop service a delivery uses, as fakes, with the screen unlocked and nothing running.
class FakeDesktop {
public:
    FakeDesktop() { screenLock.current.kind = ScreenLockState::Kind::unlocked; }

    PasteDeliveryDesktop services()
    {
        return {&workspace, &clipboard, &accessibility, &screenLock, &modifiers, &keystrokes};
    }

    static RunningApplication editor()
    {
        return {kEditorPid, kEditor, ProcessLaunchDate{100}, QStringLiteral("Editor"), true, false};
    }

    // The editor runs in front with an empty focused field that fetches the clipboard's text when
    // the paste keystroke arrives, so the first read-back confirms a paste.
    void showEditorInFront()
    {
        workspace.applications = {editor()};
        workspace.frontmostPid = kEditorPid;
        accessibility.focusedPath[kEditorPid] = kField;
        accessibility.fields[kField].text = QString();
        keystrokes.duringPaste = [this] {
            clipboard.fetchBy(kEditorPid);
            auto &field = accessibility.fields[kField];
            field.text = field.text.value_or(QString()) + clipboard.text().value_or(QString());
        };
    }

    FakeApplicationWorkspace workspace;
    FakeClipboard clipboard;
    FakeAccessibility accessibility;
    FakeScreenLock screenLock;
    FakeModifierState modifiers;
    FakeKeystrokePoster keystrokes;
};
