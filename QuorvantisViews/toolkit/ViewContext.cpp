// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewContext.h"

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

// Derives contexts and answers questions about them without changing the one it is called on. The
// copy shares the same service pointers, and its preview flag can only add to the desktop's
// setting, not switch it off.
ViewContext ViewContext::productMaterialPreview(bool reduceTransparency) const
{
    ViewContext context = *this;
    context.materialPreviewReduceTransparency = reduceTransparency;
    return context;
}

bool ViewContext::reducesTransparency() const
{
    return materialPreviewReduceTransparency || desktopSettings->reduceTransparency();
}

QStringList ViewContext::missingServices() const
{
    // Converting to untyped pointers lets one table hold unrelated services; its order is the
    // order of the result. librarySearch is left out because a context without one is still
    // usable.
    const std::pair<const char *, const void *> services[] = {
        { "noticeAnnouncer", noticeAnnouncer },
        { "desktopSettings", desktopSettings },
        { "urlOpener", urlOpener },
        { "settingsOpener", settingsOpener },
        { "scheduler", scheduler },
        { "symbols", symbols },
        { "applicationIcons", applicationIcons },
        { "installedApplications", installedApplications },
        { "applicationChooser", applicationChooser },
        { "fileChooser", fileChooser },
        { "modelInstaller", modelInstaller },
    };
    QStringList missing;
    for (const auto &[name, service] : services) {
        if (!service)
            missing.append(QLatin1String(name));
    }
    return missing;
}
