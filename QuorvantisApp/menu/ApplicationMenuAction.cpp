// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationMenuAction.h"

#include <QAction>

std::optional<ApplicationMenuAction> menuActionOf(const QAction &item)
{
    const QVariant data = item.data();
    if (data.metaType() != QMetaType::fromType<ApplicationMenuAction>())
        return std::nullopt;
    return data.value<ApplicationMenuAction>();
}

void setMenuAction(QAction &item, ApplicationMenuAction action)
{
    item.setData(QVariant::fromValue(action));
}
