// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

class DesktopSettings;

// The vertical scroll view of the pages: its content takes the view's width and scrolls up and
// down; its scroll bars are narrow, or the style's own size while the desktop asks for increased
// contrast (ScrollIndicatorSizing). It has no horizontal bar unless a caller turns one on, and no
// background of its own: the surface behind it shows through.
class ProductScrollView final : public QScrollArea {
    Q_OBJECT

public:
    explicit ProductScrollView(DesktopSettings &settings, QWidget *parent = nullptr);

    // Puts `content` in the view (it takes ownership), sized by the bars' rule.
    void setContent(QWidget *content);

    // A page's scrolled column: `column` centred in the page's width at the top of a new view (which
    // takes it). Tab goes from control to control and the view scrolls to the one focused: the view
    // itself is no stop of the walk.
    static ProductScrollView *centring(QWidget *column, DesktopSettings &settings);

private:
    DesktopSettings &m_settings;
};
