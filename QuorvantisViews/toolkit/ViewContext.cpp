// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewContext.h"

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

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
