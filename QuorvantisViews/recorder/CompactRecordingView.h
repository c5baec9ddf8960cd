// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CompactRecordingAction.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

#include <optional>

class CompactRecordingIndicatorView;
class ElidedSelectableLabel;
class MeterView;
class ProductSession;
class QLabel;
class QToolButton;

// The compact recorder: the 540 × 46 bar the application shell shows in a panel of its own while
// the session is compact. In one row it shows the state mark, the elapsed time, the meter while
// capturing, one line of message (a live transcript keeps its newest words), up to two recording
// controls and the button back to the main window, all read from the CompactRecordingPresentation
// of the session at every refresh. While the session holds a notice (a confirmation) or the
// reason for a refused quit, that text takes the place of the meter and the message, in small text
// wrapped within the bar's height: the bar is where the user is looking. It keeps no state of its
// own; every button ends in a session operation. It paints the regular material in a rounded rectangle and leaves the
// corners untouched, so that a panel with an alpha channel shows the rounded shape.
class CompactRecordingView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize barSize { 540, 46 };
    static constexpr qreal cornerRadius = 14;

    CompactRecordingView(ProductSession &session, ViewContext context, QWidget *parent = nullptr);

    // Gives the keyboard to the primary recording control (stop while capturing, start when ready),
    // else to the secondary one, else to "Expand Quorvantis", as the session is now.
    void focusRecordingControl();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What the button of one action shows, and whether it is enabled now.
    struct ActionButtonLook {
        QString symbol;
        SemanticColor color;
        QString label;
        bool enabled = true;
    };

    ActionButtonLook actionButton(CompactRecordingAction action) const;
    QToolButton *makeButton(const QString &objectName);
    // Shows `button` as the button of `action`, or hides it when there is none.
    void showAction(QToolButton &button, std::optional<CompactRecordingAction> &shown,
                    const std::optional<CompactRecordingAction> &action);
    void refresh();

    ProductSession &m_session;
    ViewContext m_context;
    CompactRecordingIndicatorView *m_indicator;
    QLabel *m_elapsed;
    MeterView *m_meter;
    ElidedSelectableLabel *m_message;
    QLabel *m_notice;
    QToolButton *m_secondary;
    QToolButton *m_primary;
    QToolButton *m_expand;
    std::optional<CompactRecordingAction> m_secondaryAction;
    std::optional<CompactRecordingAction> m_primaryAction;
};
