// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QLabel>

#include <optional>

class ProductSession;

// The session's transient notice at the bottom of the main window: the text at 11 px, padded 14/8,
// in a capsule of the regular material, shown while the notice holds a string (the empty one
// too). Each new text waits two seconds on the context's scheduler; the same text set again keeps
// its wait. When a wait ends, or is cut short by a new text or the toast going away, it clears the
// notice only if the notice still holds the text the wait was for, so a text someone set since is
// never cleared by an older wait. One accessible element named with the text; it never takes the
// focus. Its owner places it and calls present() on every change of the session.
class NoticeToast final : public QLabel {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds shownFor { 2 };
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 8;

    NoticeToast(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);
    ~NoticeToast() override;

    // Shows the session's notice, or hides while it holds none.
    void present();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The wait for `text` is over, whole or cut short.
    void endWait(const QString &text);

    ProductSession &m_session;
    ViewContext m_context;
    std::optional<QString> m_text;
    ScheduledTimer m_wait;
};
