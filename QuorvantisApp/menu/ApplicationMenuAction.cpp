// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationMenuAction.h"

#include <QAction>

// Ties menu items to delegate commands through the item's data: setMenuAction() stores the enum
// value and menuActionOf() reads it back, while its other overload maps key combinations to the
// same commands.
std::optional<ApplicationMenuAction> menuActionOf(const QAction &item)
{
    const QVariant data = item.data();
    // The exact type is compared because value() on empty data would give a default value, 0,
    // which is showAbout.
    if (data.metaType() != QMetaType::fromType<ApplicationMenuAction>())
        return std::nullopt;
    return data.value<ApplicationMenuAction>();
}

void setMenuAction(QAction &item, ApplicationMenuAction action)
{
    item.setData(QVariant::fromValue(action));
}

ApplicationMenuAction menuActionOf(ProductKeyEquivalent::Command command)
{
    switch (command) {
    case ProductKeyEquivalent::openSettings:
        return ApplicationMenuAction::openSettings;
    case ProductKeyEquivalent::newRecording:
        return ApplicationMenuAction::newRecording;
    case ProductKeyEquivalent::library:
        return ApplicationMenuAction::library;
    case ProductKeyEquivalent::toggleRecording:
        return ApplicationMenuAction::toggleRecording;
    case ProductKeyEquivalent::pauseResumeRecording:
        return ApplicationMenuAction::pauseResumeRecording;
    }
    Q_UNREACHABLE();
}
