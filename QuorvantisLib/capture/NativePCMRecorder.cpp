// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativePCMRecorder.h"

// Drives one microphone capture at a time: tap buffers are converted to PCM and passed to the
// chunk callback through the delivery queue. The state goes from idle through starting, running
// and stopping back to idle under m_lifecycle, and m_lifecycleChanged wakes the threads that wait
// for a change. Stopping first closes the gate for new buffers, then waits for those in flight and
// only then drains the converter, so the tail follows the live chunks. Diagnostics are recorded
// along the way and go to the sink when the capture ends or fails to start.
NativePCMRecorder::NativePCMRecorder(std::unique_ptr<AudioInput> input, ChunkCallback onPCM,
                                     NativePCMRecorderDiagnosticsConfiguration diagnostics,
                                     NativePCMRecorderTapFormatSelection tapFormatSelection)
    : m_input(std::move(input))
    , m_onPCM(std::move(onPCM))
    , m_diagnostics(std::move(diagnostics), tapFormatSelection)
    , m_tapFormatSelection(tapFormatSelection)
{
}

NativePCMRecorder::~NativePCMRecorder()
{
    // Also waits for a stop already under way on the stop queue, because the tap and that queued
    // work both use this object.
    stop();
}

void NativePCMRecorder::start()
{
    {
        const std::lock_guard lock(m_lifecycle);
        if (m_state != LifecycleState::idle)
            throw NativePCMRecorderError(NativePCMRecorderError::Case::alreadyActive);
        // Claims the recorder before the lock is let go: a second start() now fails with
        // alreadyActive, and a concurrent stop() waits until the state is running or idle.
        m_state = LifecycleState::starting;
    }

    const AudioFormat inputScopeFormat = m_input->deviceFormat();
    const AudioFormat outputScopeFormat = m_input->processingFormat();
    const AudioFormat tapFormat = m_tapFormatSelection == NativePCMRecorderTapFormatSelection::outputScope
        ? outputScopeFormat
        : inputScopeFormat;
    m_diagnostics.recordStart(inputScopeFormat, outputScopeFormat, tapFormat);

    if (inputScopeFormat.channelCount == 0)
        failStart(NativePCMRecorderError::Case::noInputDevice);
    // Written as a negation so that a NaN rate is refused together with zero and negative ones.
    if (!(inputScopeFormat.sampleRateHz > 0))
        failStart(NativePCMRecorderError::Case::unsupportedInputFormat);
    // With inputScope this repeats the two checks above; it matters for outputScope, where the tap
    // format is a different one.
    if (tapFormat.channelCount == 0 || !(tapFormat.sampleRateHz > 0))
        failStart(NativePCMRecorderError::Case::unsupportedInputFormat);
    // Beyond stereo the channels are not a left/right pair: channel 0 is the microphone.
    const auto mix = tapFormat.channelCount >= 3 ? CaptureAudioConverter::ChannelMix::firstChannel
                                                 : CaptureAudioConverter::ChannelMix::downMix;
    std::shared_ptr<CaptureAudioConverter> converter = CaptureAudioConverter::create(tapFormat, mix);
    if (!converter)
        failStart(NativePCMRecorderError::Case::failedToCreateConverter);

    {
        // Both fields are in place before the tap is installed, since processInputBuffer() needs
        // them. Buffers that arrive before m_acceptingCallbacks is set are dropped.
        const std::lock_guard lock(m_lifecycle);
        m_converter = std::move(converter);
        m_inputFormat = tapFormat;
    }
    // removeTap() waits for a running tap, so the tap never outlives the recorder.
    m_input->installTap(kTapFrames, tapFormat,
                        [this](const AudioBuffer &buffer) { processInputBuffer(buffer); });
    installConfigurationObserver();

    try {
        m_input->start();
    } catch (const UserFacingError &error) {
        // The tap and the observer are taken out before the state returns to idle, because from
        // then on another start() may install its own.
        m_input->removeTap();
        removeConfigurationObserver();
        const bool running = m_input->isRunning();
        m_diagnostics.recordEngineStart(false, running);
        handOver(m_diagnostics.finish(running));
        resetAfterStartFailure();
        throw NativePCMRecorderError(NativePCMRecorderError::Case::failedToStart, error.description());
    }

    m_diagnostics.recordEngineStart(true, m_input->isRunning());
    {
        const std::lock_guard lock(m_lifecycle);
        // State and gate change under one lock, so a stop() that waited out the start finds both
        // set and can close them again.
        m_state = LifecycleState::running;
        m_acceptingCallbacks = true;
    }
    m_lifecycleChanged.notify_all();
}

// Ends a start refused before the tap was installed, so only the state has to be put back. The
// notification releases a stop() that is waiting for the start to end. start() relies on this
// never returning: after a failed create() it would go on with a null converter.
void NativePCMRecorder::failStart(NativePCMRecorderError::Case errorCase)
{
    const bool running = m_input->isRunning();
    m_diagnostics.recordEngineStart(false, running);
    handOver(m_diagnostics.finish(running));
    {
        const std::lock_guard lock(m_lifecycle);
        m_state = LifecycleState::idle;
    }
    m_lifecycleChanged.notify_all();
    throw NativePCMRecorderError(errorCase);
}

// Unlike failStart(), this also drops the converter and the format, which start() had already
// stored. The gate needs no closing because it was not opened yet.
void NativePCMRecorder::resetAfterStartFailure()
{
    {
        const std::lock_guard lock(m_lifecycle);
        m_converter.reset();
        m_inputFormat.reset();
        m_state = LifecycleState::idle;
    }
    m_lifecycleChanged.notify_all();
}

void NativePCMRecorder::processInputBuffer(const AudioBuffer &buffer)
{
    std::shared_ptr<CaptureAudioConverter> converter;
    AudioFormat expectedFormat;
    {
        const std::lock_guard lock(m_lifecycle);
        if (!m_acceptingCallbacks || !m_converter || !m_inputFormat)
            return;
        // Counted under the same lock as the gate check, so once stop() has closed the gate the
        // count can only fall. The local copies let conversion and delivery run without
        // m_lifecycle.
        ++m_inFlightCallbacks;
        converter = m_converter;
        expectedFormat = *m_inputFormat;
    }

    m_diagnostics.recordCallback(buffer, expectedFormat);
    QByteArray bytes;
    {
        const std::lock_guard lock(m_conversionLock);
        bytes = convert(buffer, *converter);
    }
    if (!bytes.isEmpty())
        deliverPCM(bytes);

    // The count goes down only after delivery, which keeps the tail drained by
    // stopCaptureAndFinish() behind this chunk.
    bool lastInFlight;
    {
        const std::lock_guard lock(m_lifecycle);
        lastInFlight = --m_inFlightCallbacks == 0;
    }
    if (lastInFlight)
        m_lifecycleChanged.notify_all();
}

// An empty result means either a failure or a buffer that gave no output, and the caller delivers
// neither. Only the diagnostics tell them apart, as a failure or as an empty output.
QByteArray NativePCMRecorder::convert(const AudioBuffer &buffer, CaptureAudioConverter &converter)
{
    std::optional<QByteArray> bytes = converter.convert(buffer);
    if (!bytes) {
        // The resampler reports failures as text only: there is no code to keep.
        m_diagnostics.recordConversionFailure(std::nullopt);
        return {};
    }
    m_diagnostics.recordConverted(*bytes);
    return *bytes;
}

void NativePCMRecorder::deliverPCM(const QByteArray &bytes)
{
    // A chunk handler that throws is counted and the capture goes on: its error must not unwind
    // the audio thread past the in-flight count, or the next stop would wait for ever.
    const auto handOverChunk = [this, &bytes] {
        try {
            m_onPCM(bytes);
        } catch (...) {
            m_diagnostics.recordChunkHandlerFailure();
        }
    };
    // Waiting for the queue on its own thread would never end, so there the chunk is handed over
    // directly.
    if (m_deliveryQueue.isCurrent()) {
        handOverChunk();
        return;
    }
    // The tap thread waits, so chunks never overlap and keep the order of their buffers.
    m_deliveryQueue.perform(handOverChunk).waitForFinished();
}

void NativePCMRecorder::stop()
{
    std::unique_lock lock(m_lifecycle);
    const bool onDeliveryQueue = m_deliveryQueue.isCurrent();
    // Every wake-up looks at the state afresh: a start that was waited for may have led to
    // running, which this call then stops, or to idle after a failure.
    for (;;) {
        switch (m_state) {
        case LifecycleState::idle:
            return;
        case LifecycleState::starting:
            m_lifecycleChanged.wait(lock);
            continue;
        case LifecycleState::stopping:
            // The stop under way needs this thread to deliver its tail, so waiting here would
            // block both.
            if (onDeliveryQueue)
                return;
            m_lifecycleChanged.wait(lock);
            continue;
        case LifecycleState::running:
            // The caller that makes this change is the one that has the capture finished. The lock
            // is released first because stopCaptureAndFinish() takes it again.
            m_state = LifecycleState::stopping;
            m_acceptingCallbacks = false;
            lock.unlock();
            // Inside the chunk callback the stop cannot wait: that callback is in flight and the
            // tail needs the delivery queue.
            if (onDeliveryQueue)
                m_stopWorkQueue.dispatch([this] { stopCaptureAndFinish(); });
            else
                stopCaptureAndFinish();
            return;
        }
    }
}

void NativePCMRecorder::stopCaptureAndFinish()
{
    m_input->removeTap();
    m_input->stop();
    removeConfigurationObserver();

    std::shared_ptr<CaptureAudioConverter> converter;
    {
        std::unique_lock lock(m_lifecycle);
        // Buffers that passed the gate before it closed are still converted and delivered;
        // draining earlier could put the tail ahead of them.
        m_lifecycleChanged.wait(lock, [this] { return m_inFlightCallbacks == 0; });
        converter = m_converter;
    }
    if (converter) {
        QList<QByteArray> tail;
        {
            const std::lock_guard lock(m_conversionLock);
            tail = converter->drainTail();
        }
        for (const QByteArray &bytes : std::as_const(tail)) {
            if (bytes.isEmpty())
                continue;
            m_diagnostics.recordConverted(bytes);
            deliverPCM(bytes);
        }
    }
    // Finished after the tail, so the converted statistics include it.
    handOver(m_diagnostics.finish(m_input->isRunning()));

    {
        const std::lock_guard lock(m_lifecycle);
        // Cleared together with the return to idle, so a new start() cannot lose the converter it
        // has just stored.
        m_converter.reset();
        m_inputFormat.reset();
        m_state = LifecycleState::idle;
    }
    m_lifecycleChanged.notify_all();
}

void NativePCMRecorder::installConfigurationObserver()
{
    if (!m_diagnostics.configuration().enabled)
        return;
    // A new default device changes nothing about the capture; it is only noted.
    m_input->setConfigurationChangeHandler(
        [this] { m_diagnostics.recordConfigurationChange(m_input->isRunning()); });
}

void NativePCMRecorder::removeConfigurationObserver()
{
    if (m_diagnostics.configuration().enabled)
        m_input->setConfigurationChangeHandler({});
}

// finish() gives nothing when diagnostics are disabled or a snapshot was already taken, so the
// sink runs at most once per recorder.
void NativePCMRecorder::handOver(std::optional<NativePCMRecorderDiagnosticsSnapshot> snapshot)
{
    if (snapshot && m_diagnostics.configuration().sink)
        m_diagnostics.configuration().sink(*snapshot);
}
