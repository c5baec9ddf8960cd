// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductNotice.h"

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QHash>
#include <QStringList>
#include <QWidget>

class ProductNoticeRow;
class QVBoxLayout;

// The notices of a session as banners: the first notice, and the others only while showsAll()
// (the first banner's count control and "Fewer" flip it), 6 px apart, 24 px in from the sides,
// `topPadding` above and 12 px below; with no notices it takes no space. It reads
// ProductNotice::current on every change of the session, keeps each banner while its kind stays
// listed, and hands the list to the context's announcer when it comes on screen and whenever the
// notices' full texts change. showsAll() falls back to false when at most one notice remains and
// when the area is hidden. Main thread only.
class ProductNoticeArea final : public QWidget {
    Q_OBJECT

public:
    // `onboarding`: above the first-run account screen (see ProductNotice::current).
    ProductNoticeArea(ProductSession &session, bool onboarding, int topPadding, const ViewContext &context,
                      QWidget *parent = nullptr);

    bool showsAll() const { return m_showsAll; }
    // The banners shown, in order.
    QList<ProductNoticeRow *> rows() const;

    // Lays `notices` out as the area does on every change of the session with
    // ProductNotice::current. Tests hand it lists the session's states do not reach (three
    // notices at once); the session's next change replaces it.
    void showNotices(const QList<ProductNotice> &notices);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void toggleAll();

    ProductSession &m_session;
    bool m_onboarding;
    int m_topPadding;
    ViewContext m_context;
    QVBoxLayout *m_layout;
    bool m_showsAll = false;
    qsizetype m_noticeCount = 0;
    QStringList m_announcedTexts;
    QList<ProductNotice> m_notices;
    QHash<ProductNotice::Kind, ProductNoticeRow *> m_rows;
};
