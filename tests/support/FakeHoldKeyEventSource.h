// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/HoldKeyEventSource.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A hold-key source the test drives: it sends the events the test asks for, and its health is
// whatever the test sets.
class FakeHoldKeyEventSource final : public HoldKeyEventSource {
public:
    static constexpr quint32 kKeyCode = 105;

    FakeHoldKeyEventSource(Handler handler, std::function<void(FakeHoldKeyEventSource *)> onDestroyed)
        : m_handler(std::move(handler))
        , m_onDestroyed(std::move(onDestroyed))
    {
    }
    ~FakeHoldKeyEventSource() override { m_onDestroyed(this); }

    bool isEnabled() const override { return enabled; }
    void enable() override
    {
        ++enableCalls;
        enabled = enabled || enableSucceeds;
    }

    void press() { m_handler({HoldKeyEvent::Type::keyPress, kKeyCode}); }
    void release() { m_handler({HoldKeyEvent::Type::keyRelease, kKeyCode}); }
    // Disabled by the system, which tells the source.
    void sendDisabledNotice()
    {
        enabled = false;
        m_handler({HoldKeyEvent::Type::sourceDisabled});
    }

    bool enabled = true;
    bool enableSucceeds = true;
    int enableCalls = 0;

private:
    Handler m_handler;
    std::function<void(FakeHoldKeyEventSource *)> m_onDestroyed;
};

// Candidates that create fake sources; those whose label is in `failing` cannot be created.
class FakeHoldKeyEventSources {
public:
    std::vector<HoldKeyEventSourceCandidate> candidates(const QStringList &labels)
    {
        std::vector<HoldKeyEventSourceCandidate> result;
        for (const QString &label : labels)
            result.push_back({label, [this, label](HoldKeyEventSource::Handler handler) {
                                  return create(label, std::move(handler));
                              }});
        return result;
    }

    QStringList failing;
    int created = 0;
    FakeHoldKeyEventSource *current = nullptr;   // the newest source, while it lives

private:
    std::unique_ptr<HoldKeyEventSource> create(const QString &label, HoldKeyEventSource::Handler handler)
    {
        if (failing.contains(label))
            return nullptr;
        ++created;
        auto source = std::make_unique<FakeHoldKeyEventSource>(std::move(handler), [this](FakeHoldKeyEventSource *gone) {
            if (current == gone)
                current = nullptr;
        });
        current = source.get();
        return source;
    }
};
