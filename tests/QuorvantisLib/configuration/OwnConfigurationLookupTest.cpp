// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/configuration/OwnConfigurationLookup.h>
#include <QuorvantisLib/engine/BlockingOperation.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/HeldBody.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace own_configuration_lookup_test {

using namespace std::chrono_literals;

// Moves virtual time to one step short of the limit, then onto it.
template<typename T>
void reachTheLimit(FakeScheduler &scheduler, const SharedTask<T> &looking)
{
    scheduler.advance(OwnConfigurationLookup::kLimit - 1ms);
    deliverPostedEvents();
    EXPECT_FALSE(looking.isFinished());
    scheduler.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return looking.isFinished(); }));
}

TEST(OwnConfigurationLookupTest, TheKeyIsReadOffTheCallingThread)
{
    FakeScheduler scheduler;
    const auto reader = std::make_shared<std::thread::id>();
    const SharedTask<QString> looking(OwnConfigurationLookup::key(
        [reader] {
            *reader = std::this_thread::get_id();
            return QStringLiteral("sk-own");
        },
        scheduler));
    EXPECT_EQ(waitFor(looking.future()), QStringLiteral("sk-own"));
    EXPECT_NE(*reader, std::this_thread::get_id());
}

TEST(OwnConfigurationLookupTest, AKeyReadThatOutlastsTheLimitFailsWithASentence)
{
    FakeScheduler scheduler;
    const auto held = std::make_shared<HeldBody>();
    const SharedTask<QString> looking(OwnConfigurationLookup::key(
        [held] {
            held->hold();
            held->markReturned();
            return QStringLiteral("sk-late");
        },
        scheduler));
    ASSERT_TRUE(runUntil([&] { return held->hasBegun(); }));
    reachTheLimit(scheduler, looking);
    try {
        waitFor(looking.future());
        ADD_FAILURE() << "a key came from a read that had not ended";
    } catch (const UserFacingError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The OpenAI key could not be read in time."));
    }
    ASSERT_TRUE(held->releaseAndWaitUntilReturned());
    BlockingOperation::pool().waitForDone();
}

// A document read in time gives its settings; one that is not counts as unreadable, leaving the
// environment's settings and the defaults.
TEST(OwnConfigurationLookupTest, ProcessingSettingsWithoutTheDocumentWhenItIsNotReadInTime)
{
    FakeScheduler scheduler;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QUORVANTIS_MODEL"), QStringLiteral("env-transcription"));
    const QJsonObject document{{QStringLiteral("enhancement_model"), QStringLiteral("file-enhancement")},
                               {QStringLiteral("transcription_model"), QStringLiteral("file-transcription")}};

    const SharedTask<ProcessingModelSelection> read(OwnConfigurationLookup::processingSelection(
        [document] { return document; }, environment, scheduler));
    const ProcessingModelSelection fromDocument = waitFor(read.future());
    EXPECT_EQ(fromDocument.enhancementModel, QStringLiteral("file-enhancement"));
    EXPECT_EQ(fromDocument.transcriberModel, QStringLiteral("file-enhancement"));
    EXPECT_EQ(fromDocument.transcriptionModel, QStringLiteral("env-transcription"));

    const auto held = std::make_shared<HeldBody>();
    const SharedTask<ProcessingModelSelection> late(OwnConfigurationLookup::processingSelection(
        [held, document] {
            held->hold();
            held->markReturned();
            return document;
        },
        environment, scheduler));
    ASSERT_TRUE(runUntil([&] { return held->hasBegun(); }));
    reachTheLimit(scheduler, late);
    const ProcessingModelSelection withoutDocument = waitFor(late.future());
    EXPECT_EQ(withoutDocument.enhancementModel, QStringLiteral("gpt-4o"));
    EXPECT_EQ(withoutDocument.transcriberModel, QStringLiteral("gpt-4o"));
    EXPECT_EQ(withoutDocument.transcriptionModel, QStringLiteral("env-transcription"));
    EXPECT_EQ(withoutDocument.intentModel, QStringLiteral("gpt-4o-mini"));
    ASSERT_TRUE(held->releaseAndWaitUntilReturned());
    BlockingOperation::pool().waitForDone();
}

} // namespace own_configuration_lookup_test
