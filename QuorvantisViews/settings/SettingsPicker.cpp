// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsPicker.h"

#include <QAccessibleWidget>

#include <mutex>

namespace {
class SettingsPickerAccessible final : public QAccessibleWidget {
public:
    explicit SettingsPickerAccessible(SettingsPicker *picker)
        : QAccessibleWidget(picker, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return picker()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << showMenuAction();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == showMenuAction())
            picker()->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    SettingsPicker *picker() const { return static_cast<SettingsPicker *>(widget()); }
};

QAccessibleInterface *settingsPickerFactory(const QString &, QObject *object)
{
    if (auto *picker = qobject_cast<SettingsPicker *>(object))
        return new SettingsPickerAccessible(picker);
    return nullptr;
}
}

SettingsPicker::SettingsPicker(QWidget *parent)
    : QComboBox(parent)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&settingsPickerFactory); });
}
