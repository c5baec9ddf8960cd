// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

// The toolbar's title of the shown recording. While the sidebar shows, the text starts 236 px from
// the window's left edge, in line with the page beside the sidebar, and the view takes the width
// left before the toolbar's actions: at least 40 and at most 360 px beyond that inset. Changes of
// half a pixel or less are never applied, so the layout does not oscillate.
class RecordingToolbarTitleView final : public QWidget {
    Q_OBJECT

public:
    explicit RecordingToolbarTitleView(QWidget *parent = nullptr);

    // Whether the sidebar is shown.
    bool sidebarVisible = true;
    // The width kept free for the toolbar's actions at the right.
    double actionsWidth = 28;
    // The main window's last known width.
    double windowWidth = 800;
    // The sidebar button; the title may start at its right edge.
    QPointer<QWidget> sidebarAnchor;
    // The main window.
    QPointer<QWidget> ownerWindow;

    QLabel &label() const { return *m_label; }

    // Works out the text's inset and the view's width bounds and preferred width anew.
    void updateLayoutMetrics();
    // "width=…, preferred=…, actions=…, origin=…, window=…", for the galleries' failure messages.
    QString geometrySummary() const;

    // The label's inset from the view's left edge, the bounds and the preferred width.
    double leading() const { return m_leading; }
    double minimumWidthBound() const { return m_minimumWidth; }
    double maximumWidthBound() const { return m_maximumWidth; }
    double preferredWidth() const { return m_preferredWidth; }
    // The view's left edge in the window, once it lay at or right of the anchor.
    std::optional<double> attachedOrigin() const { return m_attachedOrigin; }

    QSize sizeHint() const override;

    // The shortest decimal text that reads back as `value`, with at least one fractional digit.
    static QString formatted(double value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void applyBounds();

    QLabel *m_label;
    double m_leading = 0;
    double m_minimumWidth = 40;
    double m_maximumWidth = 360;
    double m_preferredWidth = 300;
    std::optional<double> m_attachedOrigin;
};
