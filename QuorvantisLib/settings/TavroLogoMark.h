// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// The maker's logo mark, `size` by `size` pixels, drawn from the library's resources: fitted
// keeping its proportions, smoothly scaled and clipped to corners of radius 4.
class TavroLogoMark final : public QWidget {
    Q_OBJECT

public:
    explicit TavroLogoMark(double size, QWidget *parent = nullptr);

    double markSize() const { return m_size; }
    QSize sizeHint() const override;

    // The resource the mark is drawn from.
    static QString resourcePath();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const double m_size;
};
