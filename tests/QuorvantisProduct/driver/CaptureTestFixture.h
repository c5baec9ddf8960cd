// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DriverTestFixture.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/QuorvantisProduct/EngineCaptureScript.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/TaskOutcome.h>

#include <QDir>
#include <QPromise>
#include <QSemaphore>

// Holds a worker thread at a hook until the test opens the gate; the wait ends by a deadline.
class ThreadGate {
public:
    void pass()
    {
        m_reached.release();
        m_open.tryAcquire(1, 10'000);
    }
    bool wasReached() { return runUntil([&] { return m_reached.available() > 0; }); }
    void open() { m_open.release(1'000); }
    // Closed again, as for a fresh test.
    void reset()
    {
        m_reached.tryAcquire(m_reached.available());
        m_open.tryAcquire(m_open.available());
    }

private:
    QSemaphore m_reached;
    QSemaphore m_open;
};

// Holds a driver's work at its retention barrier (before a durability confirmation) until the test
// opens it; only the first `held` arrivals wait, later ones pass at once.
class RetentionBarrier {
public:
    RetentionBarrier() { m_open.start(); }
    RetentionBarrier(const RetentionBarrier &) = delete;
    RetentionBarrier &operator=(const RetentionBarrier &) = delete;

    void install(PublicEngineDriver &driver, int held = 1)
    {
        driver.setBeforeRetentionBarrier([this, held] {
            ++m_reached;
            return m_reached <= held ? waitUntilOpen(m_open.future()) : waitUntilOpen(QtFuture::makeReadyFuture());
        });
    }
    bool wasReached() { return runUntil([this] { return m_reached > 0; }); }
    int reached() const { return m_reached; }
    void open() { m_open.finish(); }

private:
    static QCoro::Task<void> waitUntilOpen(QFuture<void> opened)
    {
        const SharedTask<void> waited(opened);
        co_await waited;
    }

    QPromise<void> m_open;
    int m_reached = 0;
};

// A driver whose captures get fake engines and a fake provider: `engine` is the newest engine,
// `wrapped` the capture-preserving provider it was given.
class CaptureDriverTest : public PublicEngineDriverTest {
protected:
    // Also makes a fresh driver for the next row of a table.
    void SetUp() override
    {
        gate.reset();
        engine = nullptr;
        driver = makeDriver([this](const ProductPreferences &) -> std::shared_ptr<RecordingTranscriptionProvider> {
            if (providerRefusal)
                throw ProductError(*providerRefusal);
            return provider;
        });
        driver->setEngineFactory([this](const RecordingEngineHome &home,
                                        std::shared_ptr<RecordingTranscriptionProvider> given) {
            auto made = std::make_unique<FakeRecordingEngine>();
            if (prepareEngine)
                prepareEngine(*made);
            engine = made.get();
            engineConfiguration = home.configuration();
            wrapped = std::move(given);
            ++enginesMade;
            return made;
        });
    }

    // The fixture's scheduler goes right after this, so nothing the test started may still hold a
    // timer on it then. A start overtaken during its preparation lets go of its journal on
    // the event loop only once the journal's queue has drained, which can come after the driver
    // is gone; the journal's checkpoint timer goes with it.
    ~CaptureDriverTest() override
    {
        driver.reset();
        wrapped.reset();
        EXPECT_TRUE(runUntil([this] { return scheduler.pendingTimers() == 0; }))
            << scheduler.pendingTimers() << " timers outlive the test";
    }

    static ProductPreferences preferences()
    {
        ProductPreferences preferences;
        preferences.autoPaste = true;
        preferences.language = QStringLiteral("de");
        return preferences;
    }

    // Starts a capture whose engine then records.
    void startRecording()
    {
        ASSERT_EQ(outcomeOf(driver->start(preferences())), QString());
        engine->recording = true;
        driver->publishEngineState();
    }

    QStringList journals() const
    {
        return QDir(folder() + QStringLiteral("/capture-journals")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    std::optional<RecordingItem> stored(const QString &id) const
    {
        const std::optional<LibraryArchive> archive = LibraryArchive::read(folder());
        if (!archive)
            return std::nullopt;
        for (const RecordingItem &item : archive->recordings) {
            if (item.id == id)
                return item;
        }
        return std::nullopt;
    }

    std::optional<RecordingItem> held(const QString &id) const
    {
        for (const RecordingItem &item : driver->recordings()) {
            if (item.id == id)
                return item;
        }
        return std::nullopt;
    }

    int count(const QString &kind) const { return int(eventKinds().count(kind)); }

    std::vector<QString> failures() const
    {
        std::vector<QString> texts;
        for (const DriverEvent &event : events) {
            if (const auto *failure = std::get_if<DriverEvent::Failure>(&event.payload))
                texts.push_back(failure->message);
        }
        return texts;
    }

    ThreadGate gate;
    std::shared_ptr<FakeTranscriptionProvider> fake = std::make_shared<FakeTranscriptionProvider>();
    std::shared_ptr<RecordingTranscriptionProvider> provider = fake;
    std::optional<QString> providerRefusal;
    std::function<void(FakeRecordingEngine &)> prepareEngine;   // what a new engine already lists
    FakeRecordingEngine *engine = nullptr;
    std::optional<RecordingEngineConfiguration> engineConfiguration;
    std::shared_ptr<RecordingTranscriptionProvider> wrapped;
    int enginesMade = 0;
    std::shared_ptr<PublicEngineDriver> driver;
};
