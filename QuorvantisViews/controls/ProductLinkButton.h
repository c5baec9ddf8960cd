// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

// A button in link style: its title alone in the link colour, underlined while the pointer is
// over it, with the pointing-hand cursor. It draws its own keyboard focus ring in the 3 px around
// the title, and takes Space as any button does. The title is shown and named as it stands (an
// "&" marks no shortcut letter).
class ProductLinkButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int padding = 3;

    explicit ProductLinkButton(const QString &title, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_title;
};
