// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class ElidedSelectableLabel;
class ProductNoticeArea;
struct ViewContext;

// The header of a page: a 60 px row of the title (17 px semibold, one selectable line cut at its
// tail, the whole title as tooltip), a flexible space and the caller's actions, 24 px in from the
// sides and 12 px apart, and under it the notice area of the context's notice session (not the
// onboarding one, no padding above), or nothing when the context holds none.
class ProductPageHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 60;

    // `title` is shown as it stands; `actions` (buttons, menus, a search field; may be empty) go
    // to the row's trailing end in this order and become the header's children. The row draws
    // the focus ring of a ProductPlainButton among them.
    ProductPageHeader(const QString &title, const QList<QWidget *> &actions, const ViewContext &context,
                      QWidget *parent = nullptr);

    ElidedSelectableLabel &title() const { return *m_title; }
    // Null when the context holds no notice session.
    ProductNoticeArea *noticeArea() const { return m_noticeArea; }

private:
    ElidedSelectableLabel *m_title;
    ProductNoticeArea *m_noticeArea = nullptr;
};
