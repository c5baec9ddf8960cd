// SPDX-License-Identifier: GPL-3.0-or-later
#include "CapturePreservingProvider.h"

#include "CapturePreservingSession.h"
#include "CaptureTranscriptionBoundary.h"
#include "PreparingSession.h"

#include <QuorvantisProduct/diagnostics/LocalTimingReportingSession.h>

// Each makeSession() call stamps a start time, binds the journal, makes the inner session and
// hands them all to a new CapturePreservingSession. The boundary made for that call links the two
// sides: the state callback writes it and the finishing session reads it. The configuration is
// const and only copied from, so sessions share its journal, retention and tracker.
CapturePreservingProvider::CapturePreservingProvider(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

std::shared_ptr<RecordingTranscriptionSession>
CapturePreservingProvider::makeSession(const RecordingProviderSessionConfiguration &configuration,
                                       PartialTranscriptHandler onPartialTranscript)
{
    const ReferenceDate startedAt = ReferenceDate::fromDateTime(m_configuration.clock->currentDateTime());
    if (m_configuration.journal)
        m_configuration.journal->bind(configuration, startedAt);

    const auto boundary = std::make_shared<CaptureTranscriptionBoundary>();
    std::shared_ptr<RecordingTranscriptionSession> inner;
    // A provider without live reporting leaves the boundary empty, and settleClassification() then
    // has nothing to apply.
    if (const auto reporting = std::dynamic_pointer_cast<LiveTranscriptionReportingProvider>(m_configuration.provider)) {
        LiveTranscriptionStateHandler onState = [boundary, forward = m_configuration.onTranscriptionState](
                                                    const LiveTranscriptionState &state) {
            // Kept before forwarding, so the finishing session can find a terminal state even if
            // the handler throws.
            boundary->classify(state);
            if (forward)
                forward(state);
        };
        inner = reporting->makeSession(configuration, std::move(onPartialTranscript), std::move(onState));
    } else {
        inner = m_configuration.provider->makeSession(configuration, std::move(onPartialTranscript));
    }
    // A PreparingSession has no trace until its made session is taken; it remembers the request
    // and passes it on then.
    if (const auto trace = localTimingOf(*inner))
        trace->delegateCompletionToRetention();
    else if (const auto preparing = std::dynamic_pointer_cast<PreparingSession>(inner))
        preparing->delegateTimingToRetention();

    return std::make_shared<CapturePreservingSession>(CapturePreservingSession::Parts{
        .session = std::move(inner),
        .startedAt = startedAt,
        .retention = m_configuration.retention,
        .boundary = boundary,
        .journal = m_configuration.journal,
        .backgroundWork = m_configuration.backgroundWork,
    });
}
