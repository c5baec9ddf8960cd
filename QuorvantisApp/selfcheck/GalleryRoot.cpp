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
    // The roles set on the root stay set, the Inactive ones are added; whatever else the palette
    // has still comes from the parent.
    QPalette active = palette();
    bool differs = false;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = QPalette::ColorRole(role);
        if (colorRole == QPalette::NoRole)
            continue;
        const QBrush brush = active.brush(QPalette::Active, colorRole);
        differs = differs || brush != active.brush(QPalette::Inactive, colorRole);
        active.setBrush(QPalette::Inactive, colorRole, brush);
    }
    // Setting the palette announces a change again, which then finds nothing to do.
    if (differs)
        setPalette(active);
}
