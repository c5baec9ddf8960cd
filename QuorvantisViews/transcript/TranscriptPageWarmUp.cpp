// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptPageWarmUp.h"

#include "TranscriptPage.h"

#include <QLayout>
#include <QTimer>
#include <QUuid>

// Builds one throwaway transcript page a short while after construction and then deletes itself,
// so it must be created with new.
TranscriptPageWarmUp::TranscriptPageWarmUp(ProductSession &session, const ViewContext &context, const QWidget &pageArea,
                                           QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_context(context)
    , m_pageArea(pageArea)
{
    // With `this` as context the call is dropped if the parent deletes the object first.
    QTimer::singleShot(startDelayMs, this, &TranscriptPageWarmUp::warm);
}

void TranscriptPageWarmUp::warm()
{
    RecordingItem sample;
    sample.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sample.title = QStringLiteral("Recording");
    sample.duration = 1;
    sample.segments = { TranscriptSegment { .id = QUuid::createUuid(), .start = 0, .text = QStringLiteral("Words.") } };
    sample.isSaved = true;
    sample.transcriptionState = RecordingTranscriptionState::complete;
    {
        TranscriptPage page(m_session, std::move(sample), m_context);
        page.resize(m_pageArea.size());
        // Polishing and layout normally come with a widget's first showing; this page has none, so
        // both are asked for here.
        page.ensurePolished();
        page.layout()->activate();
    }
    deleteLater();
}
