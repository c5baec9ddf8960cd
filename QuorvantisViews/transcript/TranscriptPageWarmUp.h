// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QObject>

class ProductSession;
class QWidget;

// A transcript page made and dropped while the window is idle, soon after it is made: what the
// first transcript page of the process loads (its fonts, symbols and styles) is then loaded before
// a saved recording first opens its page, so that switching to the page is only the page's own
// work. The page, for a recording of one short segment, is never shown and touches nothing of the
// session; the warm-up goes with it, or with its parent. Main thread only.
class TranscriptPageWarmUp final : public QObject {
    Q_OBJECT

public:
    // The page takes the size the window's `pageArea` has when the turn comes.
    TranscriptPageWarmUp(ProductSession &session, const ViewContext &context, const QWidget &pageArea, QObject *parent);

    // The wait after the window is made: the launch's own work comes first.
    static constexpr int startDelayMs = 500;

private:
    void warm();

    ProductSession &m_session;
    const ViewContext m_context;
    const QWidget &m_pageArea;
};
