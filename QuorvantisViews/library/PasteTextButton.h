// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

// The pasted-text cell of a paste history row: the text on one line, cut at its tail, or "Text not
// retained" when none was kept, in the label colour, the whole cell its hit area. Its accessible
// name is that label. Return presses it, as Space does (the desktop's keyboard habits). The row around it paints its focus ring.
class PasteTextButton final : public QAbstractButton {
    Q_OBJECT

public:
    static QString label(const QString &text);

    explicit PasteTextButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
