// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace {
// Shrinks windows that are too large for their screen just before they show: the filter installed
// on the application selects them, and this function sets their size, leaving the position alone.
void fit(QWidget &window)
{
    const QScreen *screen = window.screen();
    if (!screen)
        return;
    // The minimum is applied last and wins: a free area of 1024x600 allows 1016x556, yet a window
    // with a minimum height of 700 stays 700 high.
    const QSize fitting
        = windowSizeWithin(window.size(), screen->availableGeometry().size()).expandedTo(window.minimumSize());
    if (fitting != window.size())
        window.resize(fitting);
}
}

WindowScreenFit::WindowScreenFit()
{
    qApp->installEventFilter(this);
}

WindowScreenFit::~WindowScreenFit()
{
    qApp->removeEventFilter(this);
}

// Before the window's own show event, where a dialog places itself at the size it has then.
bool WindowScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const Qt::WindowType type = widget->windowType();
    if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog)
        && !widget->testAttribute(Qt::WA_DontShowOnScreen))
        fit(*widget);
    // The event is only observed, so the widget still receives it.
    return false;
}
