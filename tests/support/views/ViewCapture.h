// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QImage>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

class QWidget;

// Writes a capture as PNG with fast compression: a ui test writes many, and a person only opens them.
bool saveCapture(const QImage &image, const QString &file);

// Captures of a view in one state, in the light and the dark palette, as a person sees it in the
// window in front (the palette's Active colours, whether or not the widget is active here): the
// widget laid out at an exact logical size and rendered into an image of device pixel ratio 1,
// written to <build>/ui-checks/<suite>/<state>-light.png and -dark.png. The widget is shown
// without appearing on a screen when it is not shown yet.
class ViewCapture {
public:
    explicit ViewCapture(QString suite);

    // Where every suite's captures are written.
    static QString folder();
    // The file of a capture of this suite, without ".png": <folder>/<suite>/<name>.
    QString pathOf(const QString &name) const;

    // Captures `widget` in both palettes and writes the files; fails, naming the state, when the
    // laid-out widget is not `size` or a file cannot be written.
    testing::AssertionResult capture(QWidget &widget, QSize size, const QString &state);

    // The widget at `size` in `scheme`, without writing anything; a null image, with `failure`
    // set, when it does not lay out at that size.
    static QImage render(QWidget &widget, QSize size, ColorScheme scheme, QString *failure = nullptr);

    const QImage &light() const { return m_light; }
    const QImage &dark() const { return m_dark; }

private:
    QString m_suite;
    QImage m_light;
    QImage m_dark;
};
