// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/BundleInfo.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/SoftwareUpdateAdapter.h>

#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/FakeSoftwareUpdater.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace SoftwareUpdateAdapterTest {

// Exercises the adapter that sits between an updater and the product's update coordinator. In most
// tests the coordinator is built with the adapter's factory, which in turn makes a fake updater
// and hands it a delegate. The tests then play the updater's part by calling that delegate, and
// read the outcome from the coordinator. What the fake was told, and whether it has been released,
// is kept in a record shared with the fixture. That record outlives the updater itself.
const QString feed = u"https://updates.example.test:8443/any/path/feed.xml"_s;
const QByteArray keyBytes(32, '\x33');
const QString cycleFailed = u"The update could not be completed. Your current app has been kept."_s;
const QString startFailed = u"Updates are unavailable. Reinstall Quorvantis from its official release."_s;

QVariantMap configuredInformation()
{
    // The key travels as base64 text here, while the updater is expected to receive the 32 raw
    // bytes, so decoding is part of what the first test checks.
    return {{QLatin1String(BundleInfo::kUpdateFeedURLKey), feed},
            {QLatin1String(BundleInfo::kUpdatePublicKeyKey), QString::fromLatin1(keyBytes.toBase64())}};
}

UpdateItem itemOf(const QString &version)
{
    UpdateItem item;
    item.version = QVersionNumber::fromString(version);
    item.versionString = version;
    return item;
}

// A real session on virtual time and a coordinator whose backend the adapter's factory makes over
// the fake updater.
struct AdapterFixture {
    explicit AdapterFixture(QVariantMap info = configuredInformation(),
                            std::optional<UpdaterError> startFailure = std::nullopt)
        : session(std::make_unique<ProductSession>(ProductSession::Configuration {
              .driver = driver,
              .accessibilitySetup = AccessibilitySetup::preview(),
              .launchAtLoginSetup = LaunchAtLoginSetup::preview(),
              .scheduler = &scheduler,
          }))
    {
        // Must be set before the coordinator is built: the updater is made and started during that
        // construction, so a failure recorded later would come too late.
        updater->startFailure = std::move(startFailure);
        coordinator = std::make_unique<ProductUpdaterCoordinator>(
            *session, scheduler,
            SoftwareUpdateAdapter::factory(ProductFlavor::production, ProductIdentity::bundleIdentifier(),
                                           std::move(info), FakeSoftwareUpdater::factory(updater)));
    }

    // Valid only when an updater was made. With a refused configuration the record's delegate
    // stays null and must not be dereferenced.
    SoftwareUpdaterDelegate &delegate() { return *updater->delegate; }

    // Replaces the whole snapshot, so every field other than the phase goes back to its default.
    void setPhase(RecordingPhase phase)
    {
        SessionSnapshot snapshot;
        snapshot.phase = phase;
        session->setSnapshot(snapshot);
    }

    // The order of these members matters. The session's initializer uses the scheduler and the
    // driver, so both come before it, and since members are destroyed in reverse, the coordinator
    // goes before the session and scheduler it was given by reference.
    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    std::unique_ptr<ProductSession> session;
    // Shared with the fake updater's factory, so a test can still read it after the updater is
    // gone.
    std::shared_ptr<FakeSoftwareUpdater::Record> updater = std::make_shared<FakeSoftwareUpdater::Record>();
    std::unique_ptr<ProductUpdaterCoordinator> coordinator;
};

TEST(SoftwareUpdateAdapterTest, TheUpdaterGetsTheKeyAndIsStartedWithDownloadsAndProfileOff)
{
    AdapterFixture fixture;
    ASSERT_TRUE(fixture.coordinator->isAvailable());
    EXPECT_EQ(fixture.updater->publicKey, keyBytes);
    // Comparing the whole list also fixes the order: both settings are switched off before the
    // start, and nothing else is called.
    EXPECT_EQ(fixture.updater->calls, (QStringList {u"downloads 0"_s, u"profile 0"_s, u"start"_s}));
    EXPECT_EQ(fixture.delegate().feedURLString(), feed);
    EXPECT_TRUE(fixture.delegate().allowedChannels().isEmpty());
    EXPECT_TRUE(fixture.delegate().allowedSystemProfileKeys().isEmpty());

    // The backend's members are the updater's.
    fixture.updater->canCheck = false;
    // The record was changed after construction, so this passes only if the coordinator asks the
    // updater again and does not rely on an earlier answer.
    EXPECT_FALSE(fixture.coordinator->canCheck());
    fixture.updater->canCheck = true;
    fixture.coordinator->setAutomaticallyChecks(false);
    EXPECT_FALSE(fixture.updater->checksAutomatically);
    EXPECT_FALSE(fixture.coordinator->automaticallyChecks());
    fixture.coordinator->checkForUpdates();
    EXPECT_EQ(fixture.updater->userChecks, 1);

    fixture.coordinator.reset();
    EXPECT_TRUE(fixture.updater->released) << "the coordinator owns the adapter, which owns the updater";
}

TEST(SoftwareUpdateAdapterTest, AnInvalidConfigurationIsSilentAndAFailedStartIsShown)
{
    // An empty map holds neither a feed nor a key, so the factory refuses before it reaches the
    // updater's own factory.
    AdapterFixture refused {QVariantMap()};
    EXPECT_FALSE(refused.coordinator->isAvailable());
    EXPECT_EQ(refused.coordinator->message(), std::nullopt);
    EXPECT_EQ(refused.updater->delegate, nullptr) << "no updater is made";

    AdapterFixture failed(configuredInformation(),
                          UpdaterError::ofUpdater(UpdaterError::failed, u"This copy cannot update itself."_s));
    EXPECT_FALSE(failed.coordinator->isAvailable());
    // The user sees the fixed text, not the updater's own "This copy cannot update itself."
    EXPECT_EQ(failed.coordinator->message(), startFailed);
    // The coordinator is still alive here, so the updater was let go because its start failed and
    // not because its owner was destroyed.
    EXPECT_TRUE(failed.updater->released);
}

TEST(SoftwareUpdateAdapterTest, ChecksAndInstallationsGoAheadOnlyWhenTheCoordinatorAdmitsThem)
{
    AdapterFixture fixture;
    const UpdateItem item = itemOf(u"2.0"_s);
    // An empty optional means yes; a refusal is returned as an error.
    EXPECT_EQ(fixture.delegate().mayPerformUpdateCheck(), std::nullopt);
    EXPECT_EQ(fixture.delegate().shouldProceedWithUpdate(item), std::nullopt);

    fixture.setPhase(RecordingPhase::recording);
    const QString busy = ProductUpdateError(ProductUpdateError::Kind::busy).description();
    for (const std::optional<UpdaterError> &answer :
         {fixture.delegate().mayPerformUpdateCheck(), fixture.delegate().shouldProceedWithUpdate(item)}) {
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->description(), busy);
        // A refusal counts as a failure, unlike the updater's report that no update was found.
        EXPECT_TRUE(SoftwareUpdateAdapter::isFailure(answer));
    }
}

TEST(SoftwareUpdateAdapterTest, WithoutACoordinatorChecksAreRefusedAndAPostponementIsReleasedUncalled)
{
    // The fixture's own configuration is refused, so its coordinator has no backend. The adapter
    // under test is built by hand, which lets it outlive the coordinator.
    AdapterFixture fixture {QVariantMap()};
    auto updater = std::make_shared<FakeSoftwareUpdater::Record>();
    auto adapter = std::make_unique<SoftwareUpdateAdapter>(
        *fixture.coordinator, ProductUpdateConfiguration {.feedURL = QUrl(feed), .publicKey = QString::fromLatin1(keyBytes.toBase64())},
        FakeSoftwareUpdater::factory(updater));
    fixture.coordinator.reset();

    const QString unavailable = ProductUpdateError(ProductUpdateError::Kind::unavailable).description();
    const UpdateItem item = itemOf(u"2.0"_s);
    for (const std::optional<UpdaterError> &answer :
         {adapter->mayPerformUpdateCheck(), adapter->shouldProceedWithUpdate(item)}) {
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->description(), unavailable);
    }

    auto held = std::make_shared<int>(0);
    // The handler keeps a copy of the pointer, which raises its use count. The temporary made for
    // this call is gone by the end of the statement, so a count of 1 below means the adapter kept
    // no copy either.
    EXPECT_TRUE(adapter->shouldPostponeRelaunch(item, [held] { ++*held; }));
    EXPECT_EQ(*held, 0);
    EXPECT_EQ(held.use_count(), 1) << "the installation is released";

    // Reports reach nobody and do not fail.
    adapter->didFindValidUpdate(item);
    adapter->didFinishUpdateCycle(UpdaterError::ofUpdater(UpdaterError::failed, u"x"_s));
}

TEST(SoftwareUpdateAdapterTest, FoundVersionsAndTheUsersChoices)
{
    struct Case {
        const char *name;
        std::function<void(SoftwareUpdaterDelegate &)> report;
        std::optional<QString> version;
    };
    const UpdateItem item = itemOf(u"2.1.0"_s);
    const Case cases[] = {
        {"no update found", [](SoftwareUpdaterDelegate &delegate) { delegate.didNotFindUpdate(); }, std::nullopt},
        {"skip", [&](SoftwareUpdaterDelegate &delegate) { delegate.userDidMakeChoice(UpdateChoice::skip, item); },
         std::nullopt},
        {"install", [&](SoftwareUpdaterDelegate &delegate) { delegate.userDidMakeChoice(UpdateChoice::install, item); },
         u"2.1.0"_s},
        {"dismiss", [&](SoftwareUpdaterDelegate &delegate) { delegate.userDidMakeChoice(UpdateChoice::dismiss, item); },
         u"2.1.0"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AdapterFixture fixture;
        fixture.delegate().didFindValidUpdate(item);
        // Without a version to begin with, the cases that expect none would pass even if their
        // report did nothing.
        ASSERT_EQ(fixture.coordinator->availableUpdateVersion(), u"2.1.0"_s) << "the item's own version";
        c.report(fixture.delegate());
        EXPECT_EQ(fixture.coordinator->availableUpdateVersion(), c.version);
        EXPECT_EQ(fixture.coordinator->hasAvailableUpdate(), c.version.has_value());
    }
}

TEST(SoftwareUpdateAdapterTest, APostponedInstallationRunsWhenTheCoordinatorSaysSo)
{
    AdapterFixture fixture;
    int installs = 0;
    EXPECT_TRUE(fixture.delegate().shouldPostponeRelaunch(itemOf(u"2.0"_s), [&installs] { ++installs; }));
    // The handler has been taken but not run: it waits for the event loop, so the updater's call
    // returns first.
    EXPECT_TRUE(fixture.coordinator->isWaitingToInstall());
    QCoreApplication::processEvents();
    EXPECT_EQ(installs, 1) << "the session is idle";
}

TEST(SoftwareUpdateAdapterTest, OnlyTheUpdatersOwnNoUpdateErrorEndsACycleWithoutFailing)
{
    struct Case {
        const char *name;
        std::optional<UpdaterError> error;
        bool failed;
    };
    // The third case carries the same code as the second under another domain, so a check of the
    // code alone would wrongly pass it as harmless.
    const Case cases[] = {
        {"no error", std::nullopt, false},
        {"no update found", UpdaterError::ofUpdater(UpdaterError::noUpdateFound, u"none"_s), false},
        {"1001 of another domain", UpdaterError(u"OtherDomain"_s, UpdaterError::noUpdateFound, u"none"_s), true},
        {"another failure of the updater", UpdaterError::ofUpdater(UpdaterError::failed, u"bad"_s), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AdapterFixture fixture;
        // An update is announced first so that the end of the cycle has something to clear: a
        // failure drops it, and a harmless end keeps it.
        fixture.delegate().didFindValidUpdate(itemOf(u"2.0"_s));
        fixture.delegate().didFinishUpdateCycle(c.error);
        EXPECT_EQ(fixture.coordinator->message(), c.failed ? std::optional(cycleFailed) : std::nullopt);
        EXPECT_EQ(fixture.coordinator->hasAvailableUpdate(), !c.failed);
    }
}

}
