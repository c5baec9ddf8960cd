// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SessionTestSupport.h"

#include <tests/support/EventLoop.h>

#include <QuorvantisProduct/model/LocalModelInstalling.h>

using namespace Qt::StringLiterals;

// The hosted account a test signs in with.
inline ProductAccount signedInAccount(bool offlineProfile = false)
{
    return ProductAccount {
        .id = u"account-1"_s,
        .name = u"Ada"_s,
        .email = u"ada@example.com"_s,
        .isSignedIn = true,
        .isOfflineProfile = offlineProfile,
    };
}

// The recorder in `phase`, as the driver would report it.
inline DriverEvent snapshotIn(RecordingPhase phase)
{
    SessionSnapshot snapshot;
    snapshot.phase = phase;
    return DriverEvent::snapshot(snapshot);
}

// Runs the loop until the session's background work has ended.
inline bool settle(const ProductSession &session)
{
    return runUntil([&session] { return session.backgroundWork()->isIdle(); });
}

// A session signed in to an account allowed to record, counting what it tells its hooks.
struct RecordingFixture : SessionFixture {
    explicit RecordingFixture(std::shared_ptr<const PreferencesStore> store = {})
        : SessionFixture(std::move(store))
    {
        session->setAccount(signedInAccount());
        session->onCompactChanged = [this](bool compact) { compactChanges.append(compact); };
        session->onRecordingAccountRequired = [this] { ++accountRequests; };
        session->onPreferencesChanged = [this](const ProductPreferences &preferences) {
            preferencesChanges.append(preferences);
        };
    }

    qsizetype callsOf(FakeSessionDriver::Member member) const { return driver->callsOf(member).size(); }

    QList<bool> compactChanges;
    int accountRequests = 0;
    QList<ProductPreferences> preferencesChanges;
};

// An installer whose work the test settles by hand, recording what it was asked.
class FakeModelInstaller final : public LocalModelInstalling {
public:
    void install(const LocalModelDownload &, CanReplace canReplace, OnInstalled onInstalled) override
    {
        ++installs;
        this->canReplace = std::move(canReplace);
        this->onInstalled = std::move(onInstalled);
    }
    bool isWorkSettled() const override { return settled; }

    int installs = 0;
    bool settled = true;
    CanReplace canReplace;
    OnInstalled onInstalled;
};
