// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompactRecordingPanel.h"

#include <QuorvantisPlatform/linux/X11WindowState.h>
#include <QuorvantisViews/recorder/CompactRecordingView.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

CompactRecordingPanel::CompactRecordingPanel(ProductSession &session, const ViewContext &context)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_view(new CompactRecordingView(session, context, this))
{
    setObjectName(QStringLiteral("quorvantis.compact"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (x11WindowState::compositingManagerRuns())
        setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFixedSize(contentSize);

    winId();
    followApplicationState(QGuiApplication::applicationState());
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &CompactRecordingPanel::followApplicationState);
}

void CompactRecordingPanel::placeOnPrimaryScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    move(available.x() + available.width() / 2 - contentSize.width() / 2, available.top() + 29);
}

void CompactRecordingPanel::present(bool takeFocus)
{
    m_takesFocus = takeFocus;
    // Shown with the time of the key that asked for it, the window manager lets it take the focus.
    setAttribute(Qt::WA_ShowWithoutActivating, !takeFocus);
    show();
    raise();
    if (takeFocus)
        activateWindow();
}

void CompactRecordingPanel::followApplicationState(Qt::ApplicationState state)
{
    // The main window hidden for the panel may still count as the focus window until the desktop
    // says otherwise, and a click would then give the panel the focus of the window in front.
    const QWindow *focus = QGuiApplication::focusWindow();
    const bool active = state == Qt::ApplicationActive && focus && focus->isVisible();
    // On the existing window, so that it is not made anew.
    if (QWindow *handle = windowHandle())
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, !active && !m_takesFocus);
}

bool CompactRecordingPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        m_view->focusRecordingControl();
        break;
    case QEvent::WindowDeactivate:
        // Another window took the focus: from now on only while the application is active.
        m_takesFocus = false;
        followApplicationState(QGuiApplication::applicationState());
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void CompactRecordingPanel::hideEvent(QHideEvent *event)
{
    m_takesFocus = false;
    QWidget::hideEvent(event);
}

void CompactRecordingPanel::showEvent(QShowEvent *event)
{
    // Before the map, after the window it replaces was hidden.
    followApplicationState(QGuiApplication::applicationState());
    QWidget::showEvent(event);
    // Once the map has been asked for: the window manager takes the requests in order.
    QTimer::singleShot(0, this, [this] { x11WindowState::requestOnAllDesktops(winId()); });
}

void CompactRecordingPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
