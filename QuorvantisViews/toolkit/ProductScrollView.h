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

private:
    DesktopSettings &m_settings;
};
