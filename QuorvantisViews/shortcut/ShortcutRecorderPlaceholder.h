// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/TintedLabel.h>

// Where the recorder control would be in a preview session: "Choose a shortcut…" in the secondary
// colour, padded 9 × 5 px inside a 1 px outline of the text colour at 18 % opacity with 5 px
// rounded corners. It takes no focus: nothing can be recorded in a preview.
class ShortcutRecorderPlaceholder final : public TintedLabel {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 9;
    static constexpr int verticalPadding = 5;
    static constexpr qreal cornerRadius = 5;
    static constexpr qreal outlineOpacity = 0.18;

    explicit ShortcutRecorderPlaceholder(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
