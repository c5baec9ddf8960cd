// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TranscriptSessionState.h"

#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

#include <optional>

class HostedLimitNotice;
class ProductScrollView;
class ProductSession;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class TranscriptFooter;
class TranscriptPlaybackCard;
class TranscriptRetryBlock;
class TranscriptSegmentList;
class TranscriptSegmentRow;

// The main window's page for one saved recording, in a scrolling column of at most 610 px: the
// date, length and origin; the playback card; the hosted-limit notice; the retry controls; why
// there is no transcript, or its timed segments (TranscriptSegmentList, rows only for those in
// view); and the save state with the latest paste. It keeps nothing of its own: every block follows
// the recording it is handed and the session.
class TranscriptPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 610;

    TranscriptPage(ProductSession &session, RecordingItem item, ViewContext context, QWidget *parent = nullptr);

    const RecordingItem &item() const { return m_item; }
    // The recording again, as the Library now holds it.
    void setItem(RecordingItem item);

    // The most recent paste of the recording.
    std::optional<PasteReceipt> receipt() const;

    QLabel &metaLabel() const { return *m_meta; }
    TranscriptPlaybackCard &playbackCard() const { return *m_playback; }
    HostedLimitNotice &limitNotice() const { return *m_limitNotice; }
    TranscriptRetryBlock &retryBlock() const { return *m_retry; }
    QLabel &emptyLabel() const { return *m_empty; }
    // The rows of the segments in view, and of the one holding the focus.
    QList<TranscriptSegmentRow *> segmentRows() const;
    TranscriptSegmentList &segmentList() const { return *m_segmentList; }
    TranscriptFooter &footer() const { return *m_footer; }
    ProductScrollView &scrollView() const { return *m_scrollView; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void orderTabs();

    ProductSession &m_session;
    RecordingItem m_item;
    ViewContext m_context;
    ProductScrollView *m_scrollView;
    QHBoxLayout *m_centring;
    QLabel *m_meta;
    TranscriptPlaybackCard *m_playback;
    QWidget *m_limitBlock;
    HostedLimitNotice *m_limitNotice;
    QWidget *m_retryBlock;
    TranscriptRetryBlock *m_retry;
    QLabel *m_empty;
    TranscriptSegmentList *m_segmentList;
    TranscriptFooter *m_footer;
};
