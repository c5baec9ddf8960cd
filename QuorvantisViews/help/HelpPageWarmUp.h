// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <memory>

class HelpText;
class ProductHelpPage;
class ProductSession;
class QWidget;

// A help page measured while the window is idle, soon after it is made, one paragraph a turn of
// the main loop: the sizes its paragraphs keep for the process (HelpText) are then known when a
// person first opens the page, whose switch only draws. The page is never shown, and goes once
// its paragraphs are measured, and the warm-up with it; or with its parent. Main thread only.
class HelpPageWarmUp final : public QObject {
    Q_OBJECT

public:
    // Paragraphs are measured at the width the window's `pageArea` gives them when the turn comes.
    HelpPageWarmUp(ProductSession &session, const ViewContext &context, const QWidget &pageArea, QObject *parent);
    ~HelpPageWarmUp() override;

    // The wait after the window is made, before the first turn: the launch's own work comes first.
    static constexpr int startDelayMs = 300;

private:
    void measureNext();

    ProductSession &m_session;
    const ViewContext m_context;
    const QWidget &m_pageArea;
    std::unique_ptr<ProductHelpPage> m_page;
    QList<HelpText *> m_left;
    int m_scrollBarWidth = 0;
    QTimer m_turn;
};
