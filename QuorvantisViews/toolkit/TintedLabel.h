// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductPalette.h"

#include <QLabel>

// A label in one of the design's semantic colours (a status word, an error line), taken again in
// the appearance of its palette whenever the palette changes. Its text is plain text.
class TintedLabel : public QLabel {
    Q_OBJECT

public:
    explicit TintedLabel(SemanticColor color, QWidget *parent = nullptr);

    SemanticColor color() const { return m_color; }
    void setColor(SemanticColor color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void takeColor();

    SemanticColor m_color;
    bool m_takingColor = false;
};
