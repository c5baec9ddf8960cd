// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisclosureButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <mutex>

namespace {
class DisclosureInterface final : public QAccessibleWidget {
public:
    explicit DisclosureInterface(DisclosureButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override
    {
        return button()->isEnabled() ? QStringList { pressAction() } : QStringList {};
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && button()->isEnabled())
            button()->click();
    }

private:
    DisclosureButton *button() const { return static_cast<DisclosureButton *>(widget()); }
};

QAccessibleInterface *disclosureFactory(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<DisclosureButton *>(object))
        return new DisclosureInterface(button);
    return nullptr;
}

// Tells assistive technologies that `button` opened or closed. Qt 6.4's AT-SPI bridge passes on
// the change of a few states only (checked, enabled, focused, active), not this one, so the
// bridge's signal for it goes out here, on the bridge's own connection to the accessibility bus
// ("a11y") and from the element's path there, as the bridge sends the others.
void announceExpansion(DisclosureButton &button)
{
    QAccessible::State changed;
    changed.expanded = true;
    QAccessibleStateChangeEvent event(&button, changed);
    QAccessible::updateAccessibility(&event);

    if (!QAccessible::isActive())
        return;
    QDBusConnection bridge(QStringLiteral("a11y"));
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&button);
    if (!bridge.isConnected() || !element)
        return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(element));
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    signal << QStringLiteral("expanded") << int(button.isChecked()) << 0 << QVariant::fromValue(QDBusVariant(0))
           << QVariantMap();
    bridge.send(signal);
}
}

DisclosureButton::DisclosureButton(const QString &title, QWidget *parent)
    : QToolButton(parent)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&disclosureFactory); });
    setText(title);
    setAccessibleName(title);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setArrowType(Qt::RightArrow);
    connect(this, &QToolButton::toggled, this, [this](bool open) {
        setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        announceExpansion(*this);
    });
}
