// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewRefresh.h"

#include <QWidget>

ViewRefresh::ViewRefresh(QWidget &view, std::function<void()> refresh)
    : QObject(&view)
    , m_refresh(std::move(refresh))
{
}

void ViewRefresh::request()
{
    if (std::exchange(m_pending, true))
        return;
    // Queued on this object, so the call is dropped with it, and with the view that owns it.
    QMetaObject::invokeMethod(this, &ViewRefresh::run, Qt::QueuedConnection);
}

void ViewRefresh::run()
{
    m_pending = false;
    m_refresh();
}
