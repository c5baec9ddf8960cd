// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsWindowController.h"

#include "RecordingGlassBackground.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

// Defers all work to the first show(): makeWindow() builds, fills and places the window before
// storing it in m_window, and later calls only show, raise and activate it.
SettingsWindowController::SettingsWindowController(ContentFactory content, const DesktopSettings &desktop)
    : m_makeContent(std::move(content))
    , m_desktop(desktop)
{
}

SettingsWindowController::~SettingsWindowController() = default;

QWidget *SettingsWindowController::show()
{
    if (!m_window)
        makeWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return m_window.get();
}

void SettingsWindowController::makeWindow()
{
    // The glass is the window itself, so that it lies below all of the content.
    auto window = std::make_unique<RecordingGlassBackground>(16, m_desktop);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Tavro Quorvantis Settings"));
    // Has to be set before the window is first shown, for its native surface to get an alpha
    // channel.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFixedSize(520, 500);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout gives the made widget to the window, which then owns it.
    layout->addWidget(m_makeContent(), 0, Qt::AlignCenter);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        // Centres within the area that panels leave free: for 1920 by 1040 at (0, 40), a 520 by
        // 500 frame lands at (700, 310).
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    m_window = std::move(window);
}
