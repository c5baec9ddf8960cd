// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryRoot.h"

#include <QEvent>
#include <QVBoxLayout>

GalleryRoot::GalleryRoot(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("quorvantis.gallery"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    keepActiveLook();
}

void GalleryRoot::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        keepActiveLook();
}

void GalleryRoot::keepActiveLook()
{
    const QPalette current = palette();
    // Only the Inactive roles are set here, so the Active ones still come from the window.
    QPalette active;
    bool differs = false;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = QPalette::ColorRole(role);
        if (colorRole == QPalette::NoRole)
            continue;
        const QBrush brush = current.brush(QPalette::Active, colorRole);
        differs = differs || brush != current.brush(QPalette::Inactive, colorRole);
        active.setBrush(QPalette::Inactive, colorRole, brush);
    }
    // Setting the palette announces a change again, which then finds nothing to do.
    if (differs)
        setPalette(active);
}
