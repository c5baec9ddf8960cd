// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptPage.h"

#include "HostedLimitNotice.h"
#include "PlayPauseButton.h"
#include "SegmentText.h"
#include "TranscriptControlRules.h"
#include "TranscriptFooter.h"
#include "TranscriptPageRules.h"
#include "TranscriptPlaybackCard.h"
#include "TranscriptRetryBlock.h"
#include "TranscriptSegmentList.h"
#include "TranscriptSegmentRow.h"

#include <QuorvantisProduct/model/ProductPage.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/BorderlessMenuButton.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/playback/PlaybackWaveform.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int sidePadding = 24;
constexpr int topPadding = 4;
constexpr int bottomPadding = 30;
constexpr int metaTopPadding = 10;
constexpr int cardTopPadding = 20;
constexpr int cardBottomPadding = 27;
constexpr int blockBottomPadding = 20;
constexpr int footerTopPadding = 20;

// `block` with space around it, in a holder that hides with it.
QWidget *padded(QWidget *block, int top, int bottom)
{
    // The holder has no parent yet; adding it to a layout later gives it one, and it owns the
    // block from here on.
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, top, 0, bottom);
    layout->addWidget(block);
    return holder;
}
}

// The blocks are made from m_item and m_context, not from the parameters, which have been moved
// from by then. Members are initialised in the order the header declares them, so both must stay
// declared before the blocks, and m_scrollView before m_segmentList, which is given it.
TranscriptPage::TranscriptPage(ProductSession &session, RecordingItem item, ViewContext context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_item(std::move(item))
    , m_context(std::move(context))
    , m_scrollView(new ProductScrollView(*m_context.desktopSettings))
    , m_meta(new SecondaryLabel)
    , m_playback(new TranscriptPlaybackCard(session, m_item, m_context))
    , m_limitNotice(new HostedLimitNotice)
    , m_retry(new TranscriptRetryBlock(session, m_item, m_context))
    , m_empty(new SecondaryLabel)
    , m_segmentList(new TranscriptSegmentList(*m_scrollView))
    , m_footer(new TranscriptFooter(*m_context.symbols))
{
    m_meta->setFont(productFont(ProductMetrics::metadata));
    m_meta->setContentsMargins(0, metaTopPadding, 0, 0);
    m_empty->setWordWrap(true);
    // The holders are kept because refresh shows and hides them rather than the blocks inside: the
    // 20 px below a block then goes away with it.
    m_limitBlock = padded(m_limitNotice, 0, blockBottomPadding);
    m_retryBlock = padded(m_retry, 0, blockBottomPadding);

    auto *column = new QWidget;
    auto *blocks = new QVBoxLayout(column);
    blocks->setContentsMargins(sidePadding, topPadding, sidePadding, bottomPadding);
    blocks->setSpacing(0);
    blocks->addWidget(m_meta);
    blocks->addWidget(padded(m_playback, cardTopPadding, cardBottomPadding));
    blocks->addWidget(m_limitBlock);
    blocks->addWidget(m_retryBlock);
    blocks->addWidget(m_empty);
    blocks->addWidget(m_segmentList);
    blocks->addWidget(padded(m_footer, footerTopPadding, 0));
    // Takes the height left over when the blocks are shorter than the viewport, so that they stay
    // at the top.
    blocks->addStretch(1);

    // The column, centred in the full width: what is wider than it is margin on both sides.
    auto *content = new QWidget;
    m_centring = new QHBoxLayout(content);
    m_centring->setContentsMargins(0, 0, 0, 0);
    m_centring->addWidget(column);
    m_scrollView->setContent(content);
    // The side margins depend on the viewport's width, so its resizes are watched rather than the
    // page's own.
    m_scrollView->viewport()->installEventFilter(this);
    m_scrollView->setFocusPolicy(Qt::NoFocus);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_scrollView);

    connect(m_limitNotice, &HostedLimitNotice::accountRequested, &session, &ProductSession::openAccount);
    // m_item is read when the signal comes, so a recording handed over later by setItem is the one
    // played.
    connect(m_segmentList, &TranscriptSegmentList::playFrom, this,
            [this](double start) { m_session.togglePlayback(m_item, start); });
    // Rows exist only for segments in view, so scrolling brings new ones that the tab chain
    // doesn't hold yet.
    connect(m_segmentList, &TranscriptSegmentList::rowsChanged, this, &TranscriptPage::orderTabs);
    connect(m_footer, &TranscriptFooter::historyRequested, this,
            [this] { m_session.setPage(ProductPage(ProductPage::history)); });
    (new ViewRefresh(*this, [this] { refresh(); }))->watch(&session, &ProductSession::changed);
    // Fills the blocks now, without waiting for the session's first change.
    refresh();
}

bool TranscriptPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Resize) {
        // The column's limit with its padding: 610 + 2 * 24 = 658 px. A viewport of 1000 px leaves
        // (1000 - 658) / 2 = 171 px on each side; one of 600 px would give a negative margin, so
        // it is held at 0 and the column takes the full width.
        const int widest = maximumColumnWidth + 2 * sidePadding;
        const int margin = std::max(0, (m_scrollView->viewport()->width() - widest) / 2);
        m_centring->setContentsMargins(margin, 0, margin, 0);
    }
    // The resize is only observed; it is passed on so that the viewport still handles it.
    return QWidget::eventFilter(watched, event);
}

void TranscriptPage::setItem(RecordingItem item)
{
    m_item = std::move(item);
    // These two blocks were given the recording when they were made, so they get the new one
    // before refresh presents its state to them.
    m_playback->setItem(m_item);
    m_retry->setItem(m_item);
    refresh();
}

std::optional<PasteReceipt> TranscriptPage::receipt() const
{
    return latestReceipt(m_session.pasteReceipts(), m_item.id);
}

void TranscriptPage::refresh()
{
    // One snapshot serves the whole pass, so that the blocks agree with each other; the footer's
    // receipts come from it too.
    const TranscriptSessionState state = TranscriptSessionState::of(m_session, m_item);
    m_meta->setText(transcriptMetaLine(m_item));
    m_playback->present(transcriptPlayback(m_item, state));

    const std::optional<QString> limit = hostedLimitText(m_item);
    m_limitBlock->setVisible(limit.has_value());
    // With no limit the notice gets an empty text, so the last recording's message isn't left in
    // the hidden block.
    m_limitNotice->present(limit.value_or(QString()), state.canManageAccount, !state.isBusy);

    m_retryBlock->setVisible(showsRetryBlock(m_item, state));
    m_retry->present(transcriptRetryControls(m_item, state));

    const std::optional<QString> empty = emptyTranscriptText(m_item);
    m_empty->setVisible(empty.has_value());
    m_empty->setText(empty.value_or(QString()));
    m_segmentList->setSegments(m_item.segments, state.showsTranscriptTimestamps);
    m_segmentList->setPlaybackEnabled(state.canRequestPlayback);
    m_segmentList->setVisible(!m_item.segments.isEmpty());

    m_footer->present(transcriptFooterText(m_item, latestReceipt(state.pasteReceipts, m_item.id)));
    // Run on each refresh as well, since setting the segments or the timestamps can change which
    // widgets belong in the chain.
    orderTabs();
}

QList<TranscriptSegmentRow *> TranscriptPage::segmentRows() const
{
    return m_segmentList->rows();
}

// Tab follows the page from top to bottom, whatever order the blocks were made in.
void TranscriptPage::orderTabs()
{
    // Hidden buttons may stay in the chain: Qt passes over widgets that aren't visible when Tab is
    // pressed, so the order needn't follow what refresh shows.
    QList<QWidget *> chain { &m_playback->playButton(), &m_playback->waveform(), &m_playback->speedButton(),
                             &m_limitNotice->accountButton(), &m_retry->cancelButton(), &m_retry->retryButton() };
    for (TranscriptSegmentRow *row : m_segmentList->rows()) {
        // Null for a row without a timestamp button; its text then follows the row before it
        // directly.
        if (row->timestampButton())
            chain.append(row->timestampButton());
        chain.append(&row->textLabel());
    }
    chain.append(&m_footer->historyButton());
    // setTabOrder puts its second widget right after its first, so the pairs must be linked from
    // the front: A to B, then B to C, gives A, B, C. In another order a later call could pull a
    // widget out of a link already made.
    for (qsizetype index = 1; index < chain.size(); ++index)
        QWidget::setTabOrder(chain[index - 1], chain[index]);
}
