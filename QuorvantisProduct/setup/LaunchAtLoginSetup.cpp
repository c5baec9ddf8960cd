// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchAtLoginSetup.h"

#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QuorvantisPlatform/linux/XdgAutostartEntry.h>

#include <QCoreApplication>

LaunchAtLoginSetup::LaunchAtLoginSetup(std::function<bool()> readEnabled, std::function<void(bool)> writeEnabled)
    : m_readEnabled(std::move(readEnabled))
    , m_writeEnabled(std::move(writeEnabled))
{
}

std::shared_ptr<LaunchAtLoginSetup> LaunchAtLoginSetup::system()
{
    const auto entry = std::make_shared<XdgAutostartEntry>(XdgAutostartEntry::userFolder(), ProductIdentity::bundleIdentifier(),
        ProductIdentity::displayName(), QCoreApplication::applicationFilePath());
    return std::make_shared<LaunchAtLoginSetup>([entry] { return entry->isEnabled(); },
        [entry](bool enabled) { entry->setEnabled(enabled); });
}

std::shared_ptr<LaunchAtLoginSetup> LaunchAtLoginSetup::preview()
{
    const auto enabled = std::make_shared<bool>(false);
    return std::make_shared<LaunchAtLoginSetup>([enabled] { return *enabled; },
        [enabled](bool value) { *enabled = value; });
}

void LaunchAtLoginSetup::setEnabled(bool enabled)
{
    m_writeEnabled(enabled);
    Q_EMIT changed();
}
