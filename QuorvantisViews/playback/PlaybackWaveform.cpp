// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackWaveform.h"

#include "WaveformSlider.h"

#include <QuorvantisFoundation/DeferredLauncher.h>

#include <QPointer>
#include <QSlider>
#include <QStackedLayout>

// Stacks a plain slider and a waveform slider that are bound to the same position, and shows the
// waveform one only while an envelope is held. A new file advances the generation, cancels the
// running load and launches another; its result comes back through setEnvelope(), which switches
// the stack and the focus. Both sliders are refreshed on each change, so the one brought forward
// already stands at the right position. Work that finishes late is stopped by three checks: its
// token, the guarded view pointer and the generation.
PlaybackWaveform::PlaybackWaveform(PositionBinding position, const Values &values, QWidget *parent, Loader load)
    : QWidget(parent)
    , m_position(std::move(position))
    , m_values(values)
    , m_load(load ? std::move(load) : Loader([](QUrl url, int bins, CancellationToken token) {
        return AudioWaveform::load(std::move(url), bins, std::move(token));
    }))
    , m_stack(new QStackedLayout(this))
    , m_plain(new QSlider(Qt::Horizontal))
    , m_waveform(new WaveformSlider(m_position))
{
    m_plain->setObjectName(QStringLiteral("plainPosition"));
    m_waveform->setObjectName(QStringLiteral("waveformPosition"));
    // The plain slider owns its coordinator as a QObject child; the waveform slider holds its own
    // as a member.
    WaveformSlider::prepareSlider(*m_plain, *new WaveformSlider::Coordinator(m_position, m_plain));
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_plain);
    m_stack->addWidget(m_waveform);
    setFocusProxy(m_plain);
    setFixedHeight(WaveformSlider::kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    showValues();
    startLoad();
}

PlaybackWaveform::~PlaybackWaveform()
{
    // A load may outlive the widget; cancelling spares the reading, and the QPointer in
    // loadEnvelope() turns null.
    if (m_loading)
        m_loading->cancel();
}

void PlaybackWaveform::setValues(const Values &values)
{
    // Compared before the values are overwritten. The assignment then has to precede the branch,
    // since startLoad() takes its URL from m_values.
    const bool newFile = values.audioURL != m_values.audioURL;
    m_values = values;
    if (newFile) {
        setEnvelope(std::nullopt);
        startLoad();
    }
    showValues();
}

void PlaybackWaveform::startLoad()
{
    // Advanced even when there is no file to load, so that a load still under way for the previous
    // file no longer matches.
    ++m_generation;
    if (m_loading)
        m_loading->cancel();
    m_loading.reset();
    if (!m_values.audioURL)
        return;
    CancellationSource loading;
    // The lambda copies everything it needs and holds the view only weakly, because it runs on a
    // later turn, when the widget may be gone or show another file.
    launch(this, [view = QPointer(this), generation = m_generation, url = *m_values.audioURL, load = m_load,
                  token = loading.token()] { return loadEnvelope(view, generation, url, load, token); });
    m_loading = std::move(loading);
}

// Static, with every parameter taken by value: the copies live in the coroutine's frame, so the
// URL, the loader and the token stay valid across the suspension even after the view or the
// launching lambda is destroyed.
QCoro::Task<void> PlaybackWaveform::loadEnvelope(QPointer<PlaybackWaveform> view, quint64 generation, QUrl url,
                                                 Loader load, CancellationToken token)
{
    try {
        QCoro::Task<AudioWaveform> loading = load(url, kBins, token);
        AudioWaveform envelope = co_await std::move(loading);
        // Tested after the wait, because the view can be destroyed or given another file during
        // it. The null test must come before m_generation is read.
        if (!token.isCancelled() && view && view->m_generation == generation)
            view->setEnvelope(std::move(envelope));
    } catch (...) {
        // Not reported: the plain slider stays, and the file still plays.
    }
}

void PlaybackWaveform::setEnvelope(std::optional<AudioWaveform> envelope)
{
    m_envelope = std::move(envelope);
    QWidget *shown = m_envelope ? static_cast<QWidget *>(m_waveform) : m_plain;
    // Read before the switch: hiding the current slider takes its focus away, and a keyboard user
    // would otherwise lose the place when the envelope arrives.
    const bool hadFocus = m_stack->currentWidget() && m_stack->currentWidget()->hasFocus();
    m_stack->setCurrentWidget(shown);
    setFocusProxy(shown);
    if (hadFocus)
        shown->setFocus();
    showValues();
}

void PlaybackWaveform::showValues()
{
    WaveformSlider::Values values {
        .position = m_position.get ? m_position.get() : 0,
        .duration = m_values.duration,
        .levels = m_envelope ? m_envelope->levels : QList<double> {},
        .enabled = m_values.enabled,
    };
    WaveformSlider::updateSlider(*m_waveform, values);
    values.levels.clear();
    WaveformSlider::updateSlider(*m_plain, values);
}
