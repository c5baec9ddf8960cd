// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/FakeCompletionSound.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/TemporaryHome.h>

#include <memory>

// One session over a scripted driver, virtual time and a counted completion sound.
struct SessionFixture {
    explicit SessionFixture(std::shared_ptr<const PreferencesStore> store = {})
        : session(std::make_unique<ProductSession>(ProductSession::Configuration {
              .driver = driver,
              .store = std::move(store),
              .isPreview = true,
              .scheduler = &scheduler,
              .completionSound = sound,
          }))
    {
    }

    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    std::shared_ptr<FakeCompletionSound> sound = std::make_shared<FakeCompletionSound>();
    std::unique_ptr<ProductSession> session;
};

// A preferences file holding the defaults as `change` leaves them, and a store over its folder.
class TemporaryPreferences {
public:
    explicit TemporaryPreferences(const std::function<void(ProductPreferences &)> &change)
    {
        ProductPreferences preferences;
        change(preferences);
        m_store->save(preferences);
    }

    std::shared_ptr<const PreferencesStore> store() const { return m_store; }

private:
    TemporaryHome m_home;
    std::shared_ptr<PreferencesStore> m_store = std::make_shared<PreferencesStore>(m_home.path());
};

// A Library entry made at `createdAt` seconds after the reference date.
inline RecordingItem recordingItem(const QString &id, double createdAt = 0)
{
    return RecordingItem { .id = id, .title = id, .createdAt = { createdAt }, .segments = {} };
}

// The ids of `recordings`, in order.
inline QStringList idsOf(const QList<RecordingItem> &recordings)
{
    QStringList ids;
    for (const RecordingItem &recording : recordings)
        ids.append(recording.id);
    return ids;
}
