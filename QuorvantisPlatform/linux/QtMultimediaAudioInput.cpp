// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtMultimediaAudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QMetaObject>

#include <cmath>
#include <optional>
#include <type_traits>

namespace {

// Tap buffers of audio the sound server may hold before handing them over.
constexpr int kBuffersOfLatency = 2;

AudioSampleFormat fromQt(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return AudioSampleFormat::uint8;
    case QAudioFormat::Int16:
        return AudioSampleFormat::int16;
    case QAudioFormat::Int32:
        return AudioSampleFormat::int32;
    case QAudioFormat::Float:
        return AudioSampleFormat::float32;
    default:
        return AudioSampleFormat::unknown;
    }
}

// float64 and unknown become Unknown, which makes the QAudioFormat invalid, so
// startOnAudioThread() throws.
QAudioFormat::SampleFormat toQt(AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::uint8:
        return QAudioFormat::UInt8;
    case AudioSampleFormat::int16:
        return QAudioFormat::Int16;
    case AudioSampleFormat::int32:
        return QAudioFormat::Int32;
    case AudioSampleFormat::float32:
        return QAudioFormat::Float;
    case AudioSampleFormat::float64:
    case AudioSampleFormat::unknown:
        break;
    }
    return QAudioFormat::Unknown;
}

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("the input device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the input device could not be read");
    case QAudio::UnderrunError:
        return QStringLiteral("the input device stopped delivering audio");
    case QAudio::FatalError:
        return QStringLiteral("the sound server failed");
    // Reached when start() returned no device yet reported no error; the general text below then
    // applies.
    case QAudio::NoError:
        break;
    }
    return QStringLiteral("the input device did not start");
}

} // namespace

QtMultimediaAudioInput::QtMultimediaAudioInput()
    : m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("quorvantis-audio-input"));
    // An object with a parent cannot change threads, so m_context is created without one and moved
    // before the thread starts.
    m_context->moveToThread(&m_thread);
    m_thread.start();
    onAudioThread([this] {
        // Created on the audio thread because a child must live in its parent's thread. With
        // m_context as the connection's context, the handler runs there too.
        m_devices = new QMediaDevices(m_context);
        QObject::connect(m_devices, &QMediaDevices::audioInputsChanged, m_context, [this] {
            // Called under the lock, so that a handler being removed is not running anymore.
            const std::lock_guard lock(m_handlerMutex);
            if (m_configurationHandler)
                m_configurationHandler();
        });
    });
}

QtMultimediaAudioInput::~QtMultimediaAudioInput()
{
    // Both must go on the thread they live on, while its event loop still runs. Deleting m_context
    // also deletes m_devices; the source is already gone by then.
    onAudioThread([this] {
        stopOnAudioThread();
        delete m_context;
    });
    m_thread.quit();
    // A QThread must not be destroyed while it is running, so the end of the thread is awaited
    // before the members go.
    m_thread.wait();
}

template<typename Work>
auto QtMultimediaAudioInput::onAudioThread(Work work) const -> decltype(work())
{
    using Result = decltype(work());
    // A blocking queued call to the current thread would deadlock. Running in place also lets the
    // tap and the configuration handler, which are on this thread, call the public methods.
    if (QThread::currentThread() == &m_thread)
        return work();
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        // The caller is blocked until the lambda has run, so capturing its locals by reference is
        // sound. Exceptions must not pass through Qt's event loop: they are carried over in
        // `failure` and rethrown on the calling thread.
        QMetaObject::invokeMethod(
            m_context,
            [&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        // An optional, so that Result needs no default constructor. Past the rethrow it holds a
        // value.
        std::optional<Result> result;
        QMetaObject::invokeMethod(
            m_context,
            [&] {
                try {
                    result = work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

AudioFormat QtMultimediaAudioInput::deviceFormat() const
{
    return onAudioThread([] {
        // Looked up anew on each call, so the answer follows a change of the default device.
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return AudioFormat{};
        const QAudioFormat format = device.preferredFormat();
        return AudioFormat{double(format.sampleRate()), format.channelCount(),
                           fromQt(format.sampleFormat())};
    });
}

AudioFormat QtMultimediaAudioInput::processingFormat() const
{
    AudioFormat format = deviceFormat();
    format.sampleFormat = AudioSampleFormat::float32;
    return format;
}

void QtMultimediaAudioInput::installTap(int framesPerBuffer, const AudioFormat &format, Tap tap)
{
    // The caller waits until this has run, so `tap` can be captured by reference and moved from.
    // The values reach the source at startOnAudioThread().
    onAudioThread([&] {
        m_framesPerBuffer = framesPerBuffer;
        m_tapFormat = format;
        m_tap = std::move(tap);
    });
}

void QtMultimediaAudioInput::removeTap()
{
    // The tap runs on the same thread, so when this returns to another thread no tap call is in
    // progress.
    onAudioThread([this] { m_tap = nullptr; });
}

void QtMultimediaAudioInput::start()
{
    onAudioThread([this] { startOnAudioThread(); });
}

void QtMultimediaAudioInput::stop()
{
    onAudioThread([this] { stopOnAudioThread(); });
}

bool QtMultimediaAudioInput::isRunning() const
{
    return onAudioThread([this] {
        // An idle or suspended source still counts as running; an error or the stopped state does
        // not.
        return m_source && m_source->error() == QAudio::NoError
            && m_source->state() != QAudio::StoppedState;
    });
}

void QtMultimediaAudioInput::setConfigurationChangeHandler(std::function<void()> handler)
{
    // The handler is guarded by a mutex, not by the audio thread. It must not call this method
    // itself, as the mutex is not recursive.
    const std::lock_guard lock(m_handlerMutex);
    m_configurationHandler = std::move(handler);
}

void QtMultimediaAudioInput::startOnAudioThread()
{
    // A second start is a no-op: the open source keeps the format it was started with.
    if (m_source)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw AudioInputError(QStringLiteral("no input device is available"));
    QAudioFormat format;
    format.setSampleRate(int(std::lround(m_tapFormat.sampleRateHz)));
    format.setChannelCount(m_tapFormat.channelCount);
    format.setSampleFormat(toQt(m_tapFormat.sampleFormat));
    if (!format.isValid() || !device.isFormatSupported(format))
        throw AudioInputError(QStringLiteral("the input device does not support the requested format"));

    // Nothing is opened before the format check above, so those throws leave no state behind. The
    // buffer size has to be set before start(); with 1024 frames of 4 bytes it is 2 * 1024 * 4 =
    // 8192 bytes.
    m_source = new QAudioSource(device, format, m_context);
    // Without a buffer size the sound server may hand audio over in blocks of seconds.
    m_source->setBufferSize(qsizetype(kBuffersOfLatency) * m_framesPerBuffer * m_tapFormat.bytesPerFrame());
    // In this pull mode the source owns the device it returns, so m_device is never deleted here.
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        // Read before stopOnAudioThread() deletes the source. That call also resets m_source,
        // without which a later start would return at once.
        const QString reason = describe(m_source->error());
        stopOnAudioThread();
        throw AudioInputError(reason);
    }
    QObject::connect(m_device, &QIODevice::readyRead, m_context, [this] { readAvailable(); });
}

void QtMultimediaAudioInput::stopOnAudioThread()
{
    if (!m_source)
        return;
    // The device must not be read while the stream closes.
    if (m_device)
        QObject::disconnect(m_device, nullptr, m_context, nullptr);
    m_source->stop();
    delete m_source;
    m_source = nullptr;
    // Deleting the source took the device with it; the null also makes readAvailable() return
    // early.
    m_device = nullptr;
    // A partial buffer at stop is dropped: the tap only ever sees whole buffers.
    m_pending.clear();
}

void QtMultimediaAudioInput::readAvailable()
{
    if (!m_device)
        return;
    m_pending.append(m_device->readAll());
    const qsizetype bufferBytes = qsizetype(m_framesPerBuffer) * m_tapFormat.bytesPerFrame();
    if (bufferBytes <= 0) {
        m_pending.clear();
        return;
    }
    qsizetype offset = 0;
    // The incomplete rest of earlier reads comes first in m_pending, so buffers join without a
    // gap: with 4096-byte buffers, 1808 bytes left over and 3000 new ones give one buffer and
    // leave 712.
    while (m_pending.size() - offset >= bufferBytes) {
        const AudioBuffer buffer{m_tapFormat, m_pending.mid(offset, bufferBytes)};
        offset += bufferBytes;
        // Without a tap the buffers are still consumed, so m_pending does not grow.
        if (m_tap)
            m_tap(buffer);
    }
    m_pending.remove(0, offset);
}
