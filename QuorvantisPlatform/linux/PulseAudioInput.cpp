// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseAudioInput.h"

#include <QCoreApplication>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <cmath>
#include <optional>

namespace {

// Tap buffers of audio the server may hold before handing them over.
constexpr int kPulseBuffersOfLatency = 2;
// How long the server has to connect, answer a question or open the stream.
constexpr pa_usec_t kPulseReplyTimeout = 5 * PA_USEC_PER_SEC;

// Keeps the kind and width of a sample but drops its byte order, because toPulse() asks for native
// order and the server converts. 24-bit samples widen to int32: a source running PA_SAMPLE_S24LE
// is reported as int32, and a stream opened with that format asks for PA_SAMPLE_S32NE.
AudioSampleFormat fromPulse(pa_sample_format_t format)
{
    switch (format) {
    case PA_SAMPLE_U8:
        return AudioSampleFormat::uint8;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
        return AudioSampleFormat::float32;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
        return AudioSampleFormat::int32;
    default:
        // 16-bit and the companded formats; the server converts to what the stream asks.
        return AudioSampleFormat::int16;
    }
}

// float64 and unknown come out as PA_SAMPLE_INVALID, which fails pa_sample_spec_valid() in start()
// before the server is contacted.
pa_sample_format_t toPulse(AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::uint8:
        return PA_SAMPLE_U8;
    case AudioSampleFormat::int16:
        return PA_SAMPLE_S16NE;
    case AudioSampleFormat::int32:
        return PA_SAMPLE_S32NE;
    case AudioSampleFormat::float32:
        return PA_SAMPLE_FLOAT32NE;
    case AudioSampleFormat::float64:
    case AudioSampleFormat::unknown:
        break;
    }
    return PA_SAMPLE_INVALID;
}

// Called from the library's callbacks to wake the thread sleeping in waitUntil(). The 0 means the
// callback does not wait for that thread to respond.
void signalPulseLoop(void *mainLoop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(mainLoop), 0);
}

QString pulseReason(pa_context *context)
{
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED));
}

} // namespace

// Holds the main loop's lock, except on the loop's own thread, which holds it already.
class PulseAudioInput::MainLoopLock {
public:
    // The library forbids taking the lock on the loop's own thread, so there m_mainLoop stays null
    // and the destructor has nothing to release.
    explicit MainLoopLock(pa_threaded_mainloop *mainLoop)
        : m_mainLoop(pa_threaded_mainloop_in_thread(mainLoop) ? nullptr : mainLoop)
    {
        if (m_mainLoop)
            pa_threaded_mainloop_lock(m_mainLoop);
    }
    MainLoopLock(const MainLoopLock &) = delete;
    MainLoopLock &operator=(const MainLoopLock &) = delete;
    ~MainLoopLock()
    {
        if (m_mainLoop)
            pa_threaded_mainloop_unlock(m_mainLoop);
    }

private:
    pa_threaded_mainloop *m_mainLoop;
};

PulseAudioInput::PulseAudioInput()
    : m_mainLoop(pa_threaded_mainloop_new())
{
    // qFatal() ends the process, so the other methods use m_mainLoop without a null check.
    if (!m_mainLoop || pa_threaded_mainloop_start(m_mainLoop) < 0)
        qFatal("The sound server's client loop could not be started");
}

PulseAudioInput::~PulseAudioInput()
{
    {
        // The lock has a scope of its own because pa_threaded_mainloop_stop() joins the loop's
        // thread, which needs the lock to finish: called with the lock held, it would hang. The
        // stream goes before the context it was made on.
        const MainLoopLock lock(m_mainLoop);
        stopStream();
        releaseContext();
    }
    pa_threaded_mainloop_stop(m_mainLoop);
    pa_threaded_mainloop_free(m_mainLoop);
}

// pa_threaded_mainloop_wait() gives up the lock while it sleeps and holds it again on return, so
// callbacks can run meanwhile and `done` is evaluated under the lock. Whatever `done` tests must
// have a callback that signals the loop, or a change may go unnoticed until the deadline.
template<typename Done>
bool PulseAudioInput::waitUntil(Done done) const
{
    struct Deadline {
        pa_threaded_mainloop *mainLoop;
        bool passed = false;
    } deadline{m_mainLoop};
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainLoop);
    timeval when;
    // The deadline is one point in time, set before the loop: a wake-up that leaves `done` false
    // does not extend it.
    pa_timeval_add(pa_gettimeofday(&when), kPulseReplyTimeout);
    pa_time_event *timer = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
            auto *reached = static_cast<Deadline *>(userdata);
            reached->passed = true;
            signalPulseLoop(reached->mainLoop);
        },
        &deadline);
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(m_mainLoop);
    // The timer points at `deadline` in this stack frame, so it must be gone before the return.
    api->time_free(timer);
    // Asked once more instead of looking at the deadline: an answer that came in together with the
    // timer still counts.
    return done();
}

bool PulseAudioInput::finish(pa_operation *operation) const
{
    // The library hands back null when it could not issue the request.
    if (!operation)
        return false;
    // A lost connection ends the wait as well, so `completed` alone does not mean that an answer
    // came; the context's state is checked again for the result.
    const bool completed = waitUntil([&] {
        return pa_operation_get_state(operation) != PA_OPERATION_RUNNING
            || pa_context_get_state(m_context) != PA_CONTEXT_READY;
    });
    // Cancelled so that a late reply cannot write into the caller's `userdata`, which in
    // deviceFormat() is a local variable.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return completed && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseAudioInput::connectContext() const
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return;
    // A context the server dropped cannot be reused.
    releaseContext();

    QByteArray name = QCoreApplication::applicationName().toUtf8();
    if (name.isEmpty())
        name = QByteArrayLiteral("Quorvantis");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainLoop), name.constData());
    if (!m_context)
        throw AudioInputError(QStringLiteral("the sound server's client could not be created"));
    pa_context_set_state_callback(m_context, [](pa_context *, void *mainLoop) { signalPulseLoop(mainLoop); },
                                  m_mainLoop);
    // The desktop runs the sound server; we never start one of our own.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // The error number lives in the context, so the text is fetched before the context is
        // released.
        const QString reason = pulseReason(m_context);
        releaseContext();
        throw AudioInputError(QStringLiteral("the sound server is not reachable (%1)").arg(reason));
    }
    // Ends on either outcome, connected or failed; the states in between count as good but not
    // ready. `ready` therefore says that the server's answer is known, not that it was yes.
    const bool ready = waitUntil([this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return !PA_CONTEXT_IS_GOOD(state) || state == PA_CONTEXT_READY;
    });
    if (!ready || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        const QString reason = ready ? pulseReason(m_context) : QStringLiteral("no answer");
        releaseContext();
        throw AudioInputError(QStringLiteral("the sound server is not reachable (%1)").arg(reason));
    }

    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *, pa_subscription_event_type_t event, uint32_t, void *input) {
            const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            // A source came or went, or the server's defaults changed.
            if ((facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE)
                || facility == PA_SUBSCRIPTION_EVENT_SERVER)
                static_cast<PulseAudioInput *>(input)->configurationChanged();
        },
        const_cast<PulseAudioInput *>(this));
    // Nobody waits for the reply: dropping our reference does not cancel the request.
    if (pa_operation *subscription = pa_context_subscribe(
            m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr))
        pa_operation_unref(subscription);
}

void PulseAudioInput::releaseContext() const
{
    if (!m_context)
        return;
    // Disconnecting changes the context's state, which would call the state callback; both
    // callbacks are detached first so that none runs for a context being given up.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

AudioFormat PulseAudioInput::deviceFormat() const
{
    const MainLoopLock lock(m_mainLoop);
    try {
        connectContext();
    } catch (const AudioInputError &) {
        // Without a server there is no input device.
        return AudioFormat{};
    }

    // Filled by the two callbacks below on the loop's thread while finish() waits. It can live on
    // the stack because finish() does not return with an operation still running.
    struct Query {
        pa_threaded_mainloop *mainLoop;
        QByteArray defaultSource;
        std::optional<pa_sample_spec> spec;
    } query{m_mainLoop, {}, std::nullopt};
    const bool answered = finish(pa_context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *info, void *userdata) {
            auto *query = static_cast<Query *>(userdata);
            // Copied, because the library's `info` is valid only during the callback.
            if (info && info->default_source_name)
                query->defaultSource = info->default_source_name;
            signalPulseLoop(query->mainLoop);
        },
        &query));
    if (!answered || query.defaultSource.isEmpty())
        return AudioFormat{};
    // The result of finish() is not needed, as `spec` stays empty unless a source was described.
    // The callback also runs with a null `info` to mark the end of the list, which must not
    // overwrite the answer.
    finish(pa_context_get_source_info_by_name(
        m_context, query.defaultSource.constData(),
        [](pa_context *, const pa_source_info *info, int, void *userdata) {
            auto *query = static_cast<Query *>(userdata);
            if (info)
                query->spec = info->sample_spec;
            signalPulseLoop(query->mainLoop);
        },
        &query));
    if (!query.spec)
        return AudioFormat{};
    return AudioFormat{double(query.spec->rate), query.spec->channels, fromPulse(query.spec->format)};
}

AudioFormat PulseAudioInput::processingFormat() const
{
    // Without a device the rate and channel count stay those of an empty AudioFormat, so callers
    // cannot tell a missing device by the sample format.
    AudioFormat format = deviceFormat();
    format.sampleFormat = AudioSampleFormat::float32;
    return format;
}

void PulseAudioInput::installTap(int framesPerBuffer, const AudioFormat &format, Tap tap)
{
    // Nothing is sent to the server here: start() builds the stream from these values, and
    // readAvailable() cuts buffers by them.
    const MainLoopLock lock(m_mainLoop);
    m_framesPerBuffer = framesPerBuffer;
    m_tapFormat = format;
    m_tap = std::move(tap);
}

void PulseAudioInput::removeTap()
{
    // The tap runs under the loop's lock: once the lock is ours, it is not running.
    const MainLoopLock lock(m_mainLoop);
    // A running stream goes on; readAvailable() then discards whole buffers.
    m_tap = nullptr;
}

void PulseAudioInput::start()
{
    const MainLoopLock lock(m_mainLoop);
    if (m_stream)
        return;
    const pa_sample_spec spec{toPulse(m_tapFormat.sampleFormat), uint32_t(std::lround(m_tapFormat.sampleRateHz)),
                              uint8_t(m_tapFormat.channelCount)};
    // Computed in 64 bits before the narrowing below. Until installTap() has set a buffer size
    // this is 0, and start() throws.
    const int64_t bufferBytes = int64_t(m_framesPerBuffer) * m_tapFormat.bytesPerFrame();
    if (!pa_sample_spec_valid(&spec) || bufferBytes <= 0)
        throw AudioInputError(QStringLiteral("the input device does not support the requested format"));
    connectContext();

    m_stream = pa_stream_new(m_context, "Microphone", &spec, nullptr);
    if (!m_stream)
        throw AudioInputError(QStringLiteral("the input device could not be opened (%1)").arg(pulseReason(m_context)));
    // Both callbacks are set before connecting, so that no state change or first audio is missed.
    pa_stream_set_state_callback(m_stream, [](pa_stream *, void *mainLoop) { signalPulseLoop(mainLoop); },
                                 m_mainLoop);
    pa_stream_set_read_callback(
        m_stream, [](pa_stream *, size_t, void *input) { static_cast<PulseAudioInput *>(input)->readAvailable(); },
        this);
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    // The one field that sets the recording latency; -1 leaves the others to the server. With 1024
    // frames of 4 bytes, bufferBytes is 4096 and a fragment 8192 bytes, about 43 ms at 48000 Hz.
    attributes.fragsize = uint32_t(kPulseBuffersOfLatency * bufferBytes);
    // The null device name picks the server's default source. If the connect call itself fails,
    // the wait is skipped.
    const bool opened = pa_stream_connect_record(m_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) == 0
        && waitUntil([this] {
               const pa_stream_state_t state = pa_stream_get_state(m_stream);
               return !PA_STREAM_IS_GOOD(state) || state == PA_STREAM_READY;
           })
        && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    if (!opened) {
        // Fetched before stopStream(), whose library calls can replace the context's last error.
        const QString reason = pulseReason(m_context);
        stopStream();
        throw AudioInputError(QStringLiteral("the input device could not be opened (%1)").arg(reason));
    }
}

void PulseAudioInput::stop()
{
    // The context stays connected, so change notices keep coming and the next start() can reuse
    // it.
    const MainLoopLock lock(m_mainLoop);
    stopStream();
}

void PulseAudioInput::stopStream()
{
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    // A partial buffer at stop is dropped: the tap only ever sees whole buffers.
    m_pending.clear();
}

bool PulseAudioInput::isRunning() const
{
    const MainLoopLock lock(m_mainLoop);
    // A stream the server ended stays in m_stream until stopStream(), so the pointer alone does
    // not prove that audio flows.
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

void PulseAudioInput::setConfigurationChangeHandler(std::function<void()> handler)
{
    // Once this returns, the previous handler is no longer running. The handler must not call this
    // method itself, as m_handlerMutex is not recursive.
    const std::lock_guard lock(m_handlerMutex);
    m_configurationHandler = std::move(handler);
}

void PulseAudioInput::configurationChanged()
{
    // Called under the lock, so that a handler being removed is not running anymore.
    const std::lock_guard lock(m_handlerMutex);
    if (m_configurationHandler)
        m_configurationHandler();
}

void PulseAudioInput::readAvailable()
{
    // One callback may announce several fragments, so the stream is drained here. Each successful
    // peek with a size needs its drop, holes included; an empty peek must not be dropped.
    while (m_stream && pa_stream_readable_size(m_stream) > 0) {
        const void *data = nullptr;
        size_t size = 0;
        if (pa_stream_peek(m_stream, &data, &size) < 0 || size == 0)
            break;
        // A hole in the stream (no data for `size` bytes) is skipped.
        if (data)
            m_pending.append(static_cast<const char *>(data), qsizetype(size));
        pa_stream_drop(m_stream);
    }
    const qsizetype bufferBytes = qsizetype(m_framesPerBuffer) * m_tapFormat.bytesPerFrame();
    if (bufferBytes <= 0) {
        m_pending.clear();
        return;
    }
    qsizetype offset = 0;
    // With bufferBytes 4096 and 10000 bytes pending, two buffers go out, `offset` ends at 8192 and
    // 1808 bytes wait for the next call. The sizes are signed, so should the tap empty m_pending
    // by stopping the input, the difference turns negative and the loop ends.
    while (m_pending.size() - offset >= bufferBytes) {
        const AudioBuffer buffer{m_tapFormat, m_pending.mid(offset, bufferBytes)};
        offset += bufferBytes;
        if (m_tap)
            m_tap(buffer);
    }
    // Removed in one go after the loop, so the remainder is moved once and not after each buffer.
    m_pending.remove(0, offset);
}
