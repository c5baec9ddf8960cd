// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingWindowPresenter.h"

#include "CompactRecordingPanel.h"

#include <QWindow>

RecordingWindowPresenter::RecordingWindowPresenter(QWidget &mainWindow,
                                                   std::function<CompactRecordingPanel &()> compactPanel)
    : m_mainWindow(mainWindow)
    , m_compactPanel(std::move(compactPanel))
{
}

void RecordingWindowPresenter::setCompact(bool compact)
{
    if (compact) {
        CompactRecordingPanel &panel = m_compactPanel();
        m_shownCompactPanel = &panel;
        // Read before the hide, which hands the focus on.
        const bool mainWindowInFront = m_mainWindow.isVisible() && m_mainWindow.isActiveWindow();
        if (m_mainWindow.isVisible())
            m_mainWindowPosition = m_mainWindow.geometry().topLeft();
        m_mainWindow.hide();
        panel.present(mainWindowInFront);
        return;
    }
    if (m_shownCompactPanel)
        m_shownCompactPanel->hide();
    // Shown again, a window goes where the window manager places new ones, unless it asks for a
    // place: the widget's own move() asks nothing when the place is the one it had. Its contents'
    // place, as the frame is the window manager's and gone while the window is hidden.
    QWindow *handle = m_mainWindow.windowHandle();
    if (!m_mainWindow.isVisible() && m_mainWindowPosition && handle)
        handle->setPosition(*m_mainWindowPosition);
    if (m_mainWindow.isMinimized())
        m_mainWindow.showNormal();
    else
        m_mainWindow.show();
    m_mainWindow.raise();
    m_mainWindow.activateWindow();
}

bool RecordingWindowPresenter::restoreCompactRecording(bool isCompact, bool isBusy)
{
    if (!isCompact || !isBusy)
        return false;
    setCompact(true);
    return true;
}
