// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingWindowPresenter.h"

RecordingWindowPresenter::RecordingWindowPresenter(QWidget &mainWindow, std::function<QWidget &()> compactPanel)
    : m_mainWindow(mainWindow)
    , m_compactPanel(std::move(compactPanel))
{
}

void RecordingWindowPresenter::setCompact(bool compact)
{
    if (compact) {
        QWidget &panel = m_compactPanel();
        m_shownCompactPanel = &panel;
        m_mainWindow.hide();
        panel.show();
        panel.raise();
        return;
    }
    if (m_shownCompactPanel)
        m_shownCompactPanel->hide();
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
