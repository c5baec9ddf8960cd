// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TranscriptControlRules.h"

#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductSession;
class QLabel;
class QPushButton;

// The transcript page's retry controls: "Retry transcription" with its explanation, or, while this
// recording's retry runs, a progress row with "Cancel retry"; then the retry's outcome. It shows
// what the page hands it (present) and sends the presses to the session.
class TranscriptRetryBlock final : public QWidget {
    Q_OBJECT

public:
    TranscriptRetryBlock(ProductSession &session, const RecordingItem &item, const ViewContext &context,
                         QWidget *parent = nullptr);

    void setItem(const RecordingItem &item) { m_item = item; }
    void present(const TranscriptRetryControls &controls);

    QPushButton &retryButton() const { return *m_retry; }
    QLabel &explanationLabel() const { return *m_explanation; }
    QWidget &progressRow() const { return *m_progress; }
    QLabel &progressLabel() const { return *m_progressText; }
    QPushButton &cancelButton() const { return *m_cancel; }
    QLabel &outcomeLabel() const { return *m_outcome; }

private:
    void cancel();

    ProductSession &m_session;
    RecordingItem m_item;
    QWidget *m_progress;
    QLabel *m_progressText;
    QPushButton *m_cancel;
    QPushButton *m_retry;
    QLabel *m_explanation;
    QLabel *m_outcome;
};
