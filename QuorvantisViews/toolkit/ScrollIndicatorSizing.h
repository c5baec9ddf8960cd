// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class DesktopSettings;
class QAbstractScrollArea;
class QScrollBar;
class QWidget;

// Sizes the scroll bars of the scroll area that holds a widget: narrow (the design's small
// indicator) normally, the style's own extent while the desktop asks for increased contrast. It
// lives as the widget's child and sizes again when the settings change, when the widget moves to
// another parent and when the widget lays out. Outside a scroll area it does nothing.
class ScrollIndicatorSizing final : public QObject {
    Q_OBJECT

public:
    // The extent of a narrow bar, in pixels.
    static constexpr int narrowExtent = 8;

    ScrollIndicatorSizing(DesktopSettings &settings, QWidget &content);

    // Gives each existing bar of the enclosing scroll area the extent the settings ask for; a bar
    // that has it already is left alone. A bar switched off (Qt::ScrollBarAlwaysOff) does not exist.
    void applySizing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void size(QAbstractScrollArea &area, QScrollBar &bar, bool narrow);

    QPointer<DesktopSettings> m_settings;
};
