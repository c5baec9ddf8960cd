// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TintedLabel.h"

// A label in the secondary foreground colour (or another semantic colour it is given) of its
// palette's appearance, taken again whenever the palette changes (the desktop's scheme, a
// window's own appearance).
class SecondaryLabel final : public TintedLabel {
    Q_OBJECT

public:
    explicit SecondaryLabel(const QString &text = {}, QWidget *parent = nullptr);
    // In the 11 px regular type of explanations and status lines.
    static SecondaryLabel *small(const QString &text = {});
};
