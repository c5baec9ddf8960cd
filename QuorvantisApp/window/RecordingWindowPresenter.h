// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CompactRecordingPanel;

// Switches between the main window and the compact recorder panel: one of them is shown.
class RecordingWindowPresenter {
public:
    // `compactPanel` builds the panel on its first call and returns the same one after.
    RecordingWindowPresenter(QWidget &mainWindow, std::function<CompactRecordingPanel &()> compactPanel);

    // Compact: the main window hides and the panel shows, taking the focus only when the main
    // window had it, so that the keyboard stays with the user's window otherwise. Not compact:
    // the panel hides and the main window comes back where it was, un-minimised, raised and
    // activated.
    void setCompact(bool compact);
    // Shows the panel as setCompact(true) does when the session is compact and busy, and says
    // whether it did; otherwise changes nothing.
    bool restoreCompactRecording(bool isCompact, bool isBusy);

private:
    QWidget &m_mainWindow;
    const std::function<CompactRecordingPanel &()> m_compactPanel;
    QPointer<CompactRecordingPanel> m_shownCompactPanel;
    // Where the main window's contents were when the panel took their place.
    std::optional<QPoint> m_mainWindowPosition;
};
