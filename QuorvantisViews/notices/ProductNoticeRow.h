// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductNotice.h"

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QList>
#include <QWidget>

#include <functional>

class ElidedSelectableLabel;
class ProductActivityIndicator;
class ProductPlainButton;
class ProductScrollView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;

// The banner of one notice, made by a notice area. A row of 8 px spacing, 12 px in from the sides
// and 8 px from top and bottom, on a rounded frame (radius 10, orange at 8 % for an error, else the
// primary colour at 3.5 %, a 0.5 px outline of the primary colour at 8 %): the icon of the
// severity; the title on one line (the full text as tooltip) or, expanded, the full text in a
// scroll view 17 to 96 px high; "More" / "Less" for a long message; the count of the notices
// folded behind it ("+2") or "Fewer"; one button per action; and, for an error, the dismiss
// button. For assistive technologies it is one container named by its notice, whose controls
// stay reachable.
class ProductNoticeRow final : public QWidget {
    Q_OBJECT

public:
    // The control that folds or unfolds the area's other notices.
    enum class MoreNoticesControl { none, count, fewer };

    static constexpr int minimumTextHeight = 17;
    static constexpr int maximumTextHeight = 96;
    // A title longer than this many characters offers the full text.
    static constexpr qsizetype longTitle = 32;

    // The banner's rules, without a window.
    // "Error: " and the title for an error, else the title.
    static QString accessibleNameOf(const ProductNotice &notice);
    // Whether the banner offers "More": the notice has a detail or a long title.
    static bool offersExpansion(const ProductNotice &notice);
    static MoreNoticesControl moreNoticesControl(int hiddenCount, bool collapsible);
    // The description of the count control: "Shows 1 more notice", "Shows 2 more notices".
    static QString countHint(int hiddenCount);
    // The expanded text's height for its measured height.
    static int textViewHeight(int textHeight);

    ProductNoticeRow(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    // Shows `notice`, with `hiddenCount` notices folded behind its count control and "Fewer" when
    // `collapsible`; `toggleAll` flips the area's showing of all notices. A notice whose full text
    // changed folds the banner back to startsExpanded(). The action buttons follow the session.
    void setNotice(const ProductNotice &notice, int hiddenCount, bool collapsible, std::function<void()> toggleAll);

    const ProductNotice &notice() const { return m_notice; }
    int hiddenCount() const { return m_hiddenCount; }
    bool collapsible() const { return m_collapsible; }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The full text's measured height for the width it has, while expanded; else 0.
    int textHeight() const { return m_textHeight; }
    bool startsExpanded() const { return m_startsExpanded; }
    // Also sets expanded() to it.
    void setStartsExpanded(bool startsExpanded);
    bool scrollsToEnd() const { return m_scrollsToEnd; }
    void setScrollsToEnd(bool scrollsToEnd);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ProductPlainButton *makePlainButton(const QString &objectName);
    void showIcon();
    void showText();
    void showControls();
    void rebuildActions();
    void measureText();
    void chainTabOrder();

    ProductSession &m_session;
    ViewContext m_context;
    ProductNotice m_notice { ProductNotice::Kind::error, ProductNotice::Severity::error, {}, std::nullopt, {}, false };
    int m_hiddenCount = 0;
    bool m_collapsible = false;
    std::function<void()> m_toggleAll;
    bool m_expanded = false;
    bool m_startsExpanded = false;
    bool m_scrollsToEnd = false;
    int m_textHeight = 0;

    QHBoxLayout *m_layout;
    QLabel *m_symbol;
    ProductActivityIndicator *m_progress;
    ElidedSelectableLabel *m_title;
    ProductScrollView *m_scroll;
    QLabel *m_fullText;
    ProductPlainButton *m_more;
    QSpacerItem *m_space;
    ProductPlainButton *m_count;
    QHBoxLayout *m_actionLayout;
    QList<ProductNotice::Action> m_shownActions;
    QList<QPushButton *> m_actions;
    ProductPlainButton *m_dismiss;
};
