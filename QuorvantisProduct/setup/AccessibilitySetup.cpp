// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilitySetup.h"

#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QuorvantisLib/permissions/AccessibilityPromptGate.h>

#include <QuorvantisPlatform/AccessibilityTrust.h>

// Holds what a row shows about permission to paste into other applications: a trust probe sets the
// status, and a request to turn the support on leads either to a fresh probe or to an error line.
// Both operations are passed in as callables, so the model itself never calls the desktop. While
// the row is on screen, each activation of the application runs the same probe, and `changed()`
// follows each probe and each request.
AccessibilitySetup::AccessibilitySetup(std::function<bool()> checkTrust, std::function<bool()> openSettings,
    std::shared_ptr<ActivationNotifications> notifications)
    : m_checkTrust(std::move(checkTrust))
    , m_openSettings(std::move(openSettings))
    , m_notifications(std::move(notifications))
{
}

std::shared_ptr<AccessibilitySetup> AccessibilitySetup::system()
{
    return std::make_shared<AccessibilitySetup>(
        isAccessibilityTrusted,
        [] { return AccessibilityPromptGate::processShared().requestExplicitly().trusted; },
        ActivationNotifications::application());
}

std::shared_ptr<AccessibilitySetup> AccessibilitySetup::preview()
{
    return std::make_shared<AccessibilitySetup>([] { return false; }, [] { return false; },
        ActivationNotifications::application());
}

QString AccessibilitySetup::explanation() const
{
    if (m_status == Status::enabled)
        return ProductIdentity::displayName() + QStringLiteral(" has permission to paste into your selected app.");
    return QStringLiteral("Turn on your desktop’s accessibility support so ") + ProductIdentity::displayName()
        + QStringLiteral(" can paste into your selected app.");
}

void AccessibilitySetup::refresh()
{
    m_status = m_checkTrust() ? Status::enabled : Status::notEnabled;
    Q_EMIT changed();
}

void AccessibilitySetup::openSettings()
{
    // No settings page opens on this desktop, so no return to the application will probe again:
    // a turn-on that worked probes at once.
    if (m_openSettings()) {
        m_settingsError.reset();
        // The request's own answer is not taken as the status: the probe decides, so a true answer
        // followed by an untrusted probe gives `notEnabled` with no error line.
        m_status = m_checkTrust() ? Status::enabled : Status::notEnabled;
    } else
        m_settingsError = QStringLiteral(
            "Couldn’t turn on accessibility support. Turn it on in your desktop’s accessibility settings.");
    Q_EMIT changed();
}

void AccessibilitySetup::appeared()
{
    refresh();
    // A second appearance without a disappearance probes again but keeps the first subscription,
    // so one activation still causes one probe.
    if (!m_activation)
        m_activation = m_notifications->subscribe(*this, [this] { refresh(); });
}

void AccessibilitySetup::disappeared()
{
    m_activation.reset();
}
