// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptRetryBlock.h"

#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Shows a recording's retry state and passes its two buttons on to the session. One column holds
// the progress row, the retry button with its explanation, and the outcome; present decides which
// of them are visible. A press changes nothing here by itself: the block changes when present is
// next called with new controls.
constexpr int blockSpacing = 8;
constexpr int transcriptRetryBlockIndicatorDiameter = 16;

QLabel *wrappingSecondaryLabel()
{
    // Made without a parent; adding it to the column's layout gives it to the block, which then
    // deletes it.
    auto *label = new SecondaryLabel;
    label->setWordWrap(true);
    return label;
}
}

TranscriptRetryBlock::TranscriptRetryBlock(ProductSession &session, const RecordingItem &item,
                                           const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_item(item)
    , m_progress(new QWidget)
    , m_progressText(new QLabel)
    , m_cancel(new QPushButton(QStringLiteral("Cancel retry")))
    , m_retry(new QPushButton(QStringLiteral("Retry transcription")))
    , m_explanation(wrappingSecondaryLabel())
    , m_outcome(wrappingSecondaryLabel())
{
    auto *progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    auto *indicator = new ProductActivityIndicator(transcriptRetryBlockIndicatorDiameter, context);
    indicator->setFixedSize(transcriptRetryBlockIndicatorDiameter, transcriptRetryBlockIndicatorDiameter);
    progress->addWidget(indicator, 0, Qt::AlignVCenter);
    progress->addWidget(m_progressText, 0, Qt::AlignVCenter);
    progress->addWidget(m_cancel, 0, Qt::AlignVCenter);
    progress->addStretch();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(blockSpacing);
    column->addWidget(m_progress);
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    column->addWidget(m_explanation);
    column->addWidget(m_outcome);

    // A refusal becomes the session's error message.
    connect(m_retry, &QAbstractButton::clicked, this, [this] { m_session.retryTranscription(m_item); });
    connect(m_cancel, &QAbstractButton::clicked, this, &TranscriptRetryBlock::cancel);
}

void TranscriptRetryBlock::cancel()
{
    // The id is read at the moment of the press and not kept from an earlier present, so the
    // request names the retry the session reports now. Without an id there is nothing to cancel.
    const std::optional<QUuid> operationId = m_session.transcriptionRetry().operationId;
    if (!operationId)
        return;
    try {
        m_session.cancelTranscriptionRetry(*operationId);
    } catch (const TranscriptionRetryError &) {
        // The retry has ended or another one runs: the published status already says so.
    }
}

void TranscriptRetryBlock::present(const TranscriptRetryControls &controls)
{
    // Both flags come from the one action, so the progress row and the retry button are never
    // visible together; an action that is neither hides both. Hidden widgets take no room in the
    // column, so the rest closes up.
    const bool progress = controls.action == TranscriptRetryControls::Action::progress;
    const bool retry = controls.action == TranscriptRetryControls::Action::retry;
    m_progress->setVisible(progress);
    m_progressText->setText(controls.progressText);
    m_cancel->setEnabled(controls.cancelEnabled);
    m_retry->setVisible(retry);
    m_retry->setEnabled(controls.retryEnabled);
    m_explanation->setVisible(retry);
    m_explanation->setText(controls.explanation);
    // The outcome does not depend on the action and can stand beside either control or alone. With
    // no outcome the label is hidden and its old text cleared.
    m_outcome->setVisible(controls.outcome.has_value());
    m_outcome->setText(controls.outcome.value_or(QString()));
}
