// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilitySetup.h"

#include <QuorvantisLib/permissions/AccessibilityPromptGate.h>

#include <QuorvantisPlatform/AccessibilityTrust.h>

AccessibilitySetup::AccessibilitySetup(std::function<bool()> checkTrust, std::function<bool()> openSettings)
    : m_checkTrust(std::move(checkTrust))
    , m_openSettings(std::move(openSettings))
{
}

std::shared_ptr<AccessibilitySetup> AccessibilitySetup::system()
{
    return std::make_shared<AccessibilitySetup>(isAccessibilityTrusted, [] {
        return AccessibilityPromptGate::processShared().requestExplicitly().trusted;
    });
}

std::shared_ptr<AccessibilitySetup> AccessibilitySetup::preview()
{
    return std::make_shared<AccessibilitySetup>([] { return false; }, [] { return false; });
}

void AccessibilitySetup::refresh()
{
    m_status = m_checkTrust() ? Status::enabled : Status::notEnabled;
    Q_EMIT changed();
}

void AccessibilitySetup::openSettings()
{
    if (m_openSettings())
        m_settingsError.reset();
    else
        m_settingsError = QStringLiteral(
            "Couldn’t turn on accessibility support. Turn it on in your desktop’s accessibility settings.");
    Q_EMIT changed();
}
