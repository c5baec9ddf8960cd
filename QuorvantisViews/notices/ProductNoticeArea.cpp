// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductNoticeArea.h"

#include "ProductNoticeAnnouncer.h"
#include "ProductNoticeRow.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHideEvent>
#include <QVBoxLayout>

namespace {
// Keeps one banner per shown notice kind and reuses it across session changes. Both session
// signals, the count control and hiding lead to showNotices(), which chooses how many notices to
// show, matches banners to kinds, orders them in the layout and passes changed texts to the
// announcer.
constexpr int kSpacing = 6;
constexpr int kProductNoticeAreaSideInset = 24;
constexpr int kBottomInset = 12;

QStringList fullTextsOf(const QList<ProductNotice> &notices)
{
    QStringList texts;
    for (const ProductNotice &notice : notices)
        texts.append(notice.fullText());
    return texts;
}
}

ProductNoticeArea::ProductNoticeArea(ProductSession &session, bool onboarding, int topPadding, const ViewContext &context,
                                     QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_onboarding(onboarding)
    , m_topPadding(topPadding)
    , m_context(context)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("noticeArea"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout->setSpacing(kSpacing);
    m_layout->setAlignment(Qt::AlignTop);
    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    refresher->watch(&session, &ProductSession::snapshotChanged);
    refresh();
}

QList<ProductNoticeRow *> ProductNoticeArea::rows() const
{
    QList<ProductNoticeRow *> shown;
    // Walks the notices, as the hash has no order; a notice without a banner is skipped.
    for (const ProductNotice &notice : m_notices) {
        if (ProductNoticeRow *row = m_rows.value(notice.kind))
            shown.append(row);
    }
    return shown;
}

void ProductNoticeArea::refresh()
{
    showNotices(ProductNotice::current(m_session, m_onboarding));
}

void ProductNoticeArea::showNotices(const QList<ProductNotice> &notices)
{
    // Going from three notices to one collapses the area, so a second notice arriving later starts
    // hidden behind the count.
    if (notices.size() != m_noticeCount && notices.size() <= 1)
        m_showsAll = false;
    m_noticeCount = notices.size();
    const qsizetype shown = m_showsAll ? notices.size() : std::min<qsizetype>(notices.size(), 1);

    // The banners of kinds no longer shown go; the others keep their state.
    QHash<ProductNotice::Kind, ProductNoticeRow *> kept;
    for (qsizetype index = 0; index < shown; ++index) {
        const ProductNotice::Kind kind = notices[index].kind;
        // Taking the banners still wanted out of `m_rows` leaves exactly those to be removed
        // below.
        ProductNoticeRow *row = m_rows.take(kind);
        if (!row)
            row = new ProductNoticeRow(m_session, m_context);
        kept.insert(kind, row);
    }
    for (ProductNoticeRow *gone : std::as_const(m_rows)) {
        // Deleted later: the press of its own button may have led here.
        m_layout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_rows = kept;
    for (qsizetype index = 0; index < shown; ++index) {
        ProductNoticeRow *row = m_rows.value(notices[index].kind);
        // Only the first banner gets the control: with three notices it hides two when collapsed,
        // and none but can collapse when all are shown.
        if (index == 0)
            row->setNotice(notices[index], m_showsAll ? 0 : int(notices.size() - 1), m_showsAll, [this] { toggleAll(); });
        else
            row->setNotice(notices[index], 0, false, {});
        // A widget inserted twice would be laid out twice.
        if (m_layout->indexOf(row) != index) {
            m_layout->removeWidget(row);
            m_layout->insertWidget(int(index), row);
        }
        row->show();
    }
    m_layout->setContentsMargins(notices.isEmpty() ? QMargins() : QMargins(kProductNoticeAreaSideInset, m_topPadding, kProductNoticeAreaSideInset, kBottomInset));
    // `notices` may be `m_notices` itself, as when toggleAll() calls, so the member is not touched
    // before this point.
    m_notices = notices;

    const QStringList texts = fullTextsOf(notices);
    // A hidden area does not speak; showEvent() hands over its list when it appears. Toggling
    // leaves the texts equal and announces nothing.
    if (isVisible() && texts != m_announcedTexts) {
        m_announcedTexts = texts;
        m_context.noticeAnnouncer->sync(notices, *window());
    }
}

void ProductNoticeArea::toggleAll()
{
    m_showsAll = !m_showsAll;
    showNotices(m_notices);
}

void ProductNoticeArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_announcedTexts = fullTextsOf(m_notices);
    // Sent even if the texts are the same as before; the announcer leaves out those it still
    // remembers.
    m_context.noticeAnnouncer->sync(m_notices, *window());
}

void ProductNoticeArea::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its page as it was.
    if (!event->spontaneous() && std::exchange(m_showsAll, false))
        showNotices(m_notices);
}
