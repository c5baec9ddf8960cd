// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SessionTestSupport.h"

#include <QuorvantisProduct/model/UnavailableSessionDriver.h>

#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

#include <QPromise>

#include <chrono>

using Member = FakeSessionDriver::Member;

// A saved recording with local audio in the given transcription state, and text when asked.
inline RecordingItem savedRecording(const QString &id, std::optional<RecordingTranscriptionState> state,
    const QString &text = {})
{
    RecordingItem recording = recordingItem(id);
    recording.isSaved = true;
    recording.transcriptionState = state;
    recording.audioURL = QUrl::fromLocalFile(QStringLiteral("/recordings/%1.wav").arg(id));
    if (!text.isEmpty())
        recording.segments = {TranscriptSegment {.id = QUuid::createUuid(), .start = 0, .text = text}};
    return recording;
}

// A session over a scripted driver whose Library holds `recordings`.
struct LibraryFixture : SessionFixture {
    explicit LibraryFixture(QList<RecordingItem> recordings = {savedRecording(QStringLiteral("a"),
                                RecordingTranscriptionState::complete, QStringLiteral("Hello"))},
        std::shared_ptr<const PreferencesStore> store = {})
        : SessionFixture(std::move(store))
    {
        driver->sendEvent(DriverEvent::library(std::move(recordings)));
    }

    // Runs the event loop until every task of the session has ended.
    bool workEnds() const
    {
        return runUntil([this] { return session->backgroundWork()->isIdle(); });
    }

    // Runs the event loop until `member` has a call held.
    bool holds(Member member) const
    {
        return runUntil([this, member] { return driver->heldCalls(member) > 0; });
    }

    // Runs the event loop until a deadline waits, then moves virtual time on by `duration`.
    void pass(std::chrono::nanoseconds duration)
    {
        ASSERT_TRUE(runUntil([this] { return scheduler.pendingTimers() > 0; }));
        scheduler.advance(duration);
    }

    // Starts a hosted account restore that runs until `endRestore()`.
    void beginRestore()
    {
        pendingAccount = std::make_shared<QPromise<ProductAccount>>();
        pendingAccount->start();
        ASSERT_TRUE(session->restoreHostedAccount(true, [future = pendingAccount->future()] { return awaitAccount(future); },
            [](const ProductAccount &) {}));
    }
    void endRestore() { pendingAccount.reset(); }

    // The scope of the latest call of `member`.
    OperationScope scopeOf(Member member) const
    {
        const QList<FakeSessionDriver::Call> calls = driver->callsOf(member);
        return calls.isEmpty() ? OperationScope() : calls.last().scope;
    }

    std::shared_ptr<QPromise<ProductAccount>> pendingAccount;

private:
    static QCoro::Task<ProductAccount> awaitAccount(QFuture<ProductAccount> future)
    {
        const SharedTask<ProductAccount> loaded(future);
        ProductAccount account = co_await loaded;
        co_return account;
    }
};

// A session over the placeholder driver.
struct PlaceholderFixture {
    FakeScheduler scheduler;
    ProductSession session {ProductSession::Configuration {
        .driver = std::make_shared<UnavailableSessionDriver>(),
        .isPreview = true,
        .scheduler = &scheduler,
    }};
};

// Changes preferences to hosted mode; no account is signed in.
inline void inHostedMode(ProductPreferences &preferences)
{
    preferences.mode = TranscriptionMode::hosted;
}
