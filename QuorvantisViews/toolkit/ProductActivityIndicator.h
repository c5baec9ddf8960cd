// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ViewContext.h"

#include <QuorvantisFoundation/Scheduler.h>

#include <QWidget>

// A small spinning activity indicator: twelve spokes in the secondary colour, fading round the
// circle, in a square of `diameter` pixels centred in the widget. It turns on the context's
// scheduler while shown; with the desktop's Reduce Motion it stands still.
class ProductActivityIndicator final : public QWidget {
    Q_OBJECT

public:
    ProductActivityIndicator(qreal diameter, const ViewContext &context, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal m_diameter;
    ViewContext m_context;
    int m_phase = 0;
    ScheduledTimer m_turn;
};
