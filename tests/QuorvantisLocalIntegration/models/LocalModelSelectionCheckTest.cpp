// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/models/FakeModelTransport.h>
#include <tests/support/models/ModelFixtures.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>
#include <QuorvantisLocalIntegration/models/LocalModelSelectionCheck.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

namespace {

using State = LocalModelSelectionCheck::State;
using SelectionResult = LocalModelSelectionCheck::Result;

// Holds a verification on its worker thread until the test lets it go, five seconds at most.
void holdUntil(const std::atomic<bool> &released)
{
    // The deadline keeps a verification from spinning for good when a test does not get as far as
    // releasing it.
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    while (!released && !deadline.hasExpired())
        QThread::yieldCurrentThread();
}

// Fixture with an intact file and a check that uses its built-in verification. Tests that need a
// verification still running build their own check with a function that waits on a flag.
class LocalModelSelectionCheckTest : public ::testing::Test {
protected:
    LocalModelSelectionCheckTest() { writeFile(path, bytes); }

    // Starts a refresh and runs the event loop until its task has finished, so the result can be
    // read on the next line. The ASSERT leaves this helper only; after a timeout the calling test
    // goes on and fails at its own expectations.
    void refresh(std::optional<LocalModelDownload> checked, const QString &at)
    {
        SharedTask<void> refreshed(check.refresh(std::move(checked), at));
        ASSERT_TRUE(runUntil([&] { return refreshed.isFinished(); }));
    }

    TemporaryHome home;
    QByteArray bytes = modelBytes(200 * 1024);
    LocalModelDownload model = modelFor(bytes);
    QString path = home.filePath(QStringLiteral("model.bin"));
    LocalModelSelectionCheck check;
};

TEST_F(LocalModelSelectionCheckTest, AnswersReadyOrNeedsRepairForTheCheckedPairOnly)
{
    refresh(model, path);
    EXPECT_EQ(check.result(), (SelectionResult{model.id, path, State::ready}));
    EXPECT_EQ(check.state(model, path), State::ready);
    // Same file under another id: the ready result belongs to the pair of id and path, so a change
    // in either half answers checking, even though no check runs for the new pair.
    LocalModelDownload other = model;
    other.id = QStringLiteral("other");
    EXPECT_EQ(check.state(other, path), State::checking);
    EXPECT_EQ(check.state(model, path + QStringLiteral(".other")), State::checking);

    // The link leads to the intact file that was ready a moment ago, so the link itself is what
    // makes it need repair.
    const QString link = home.filePath(QStringLiteral("link.bin"));
    ASSERT_TRUE(QFile::link(path, link));
    refresh(model, link);
    EXPECT_EQ(check.state(model, link), State::needsRepair);

    // Id and path stay the same while the file shrinks to 100 bytes. The refresh has to verify
    // again; an answer kept from the first check would still say ready.
    writeFile(path, bytes.left(100));
    refresh(model, path);
    EXPECT_EQ(check.state(model, path), State::needsRepair);
}

TEST_F(LocalModelSelectionCheckTest, NoModelOrNoPathClearsTheResultAtOnceAndDropsARunningCheck)
{
    refresh(model, path);
    ASSERT_TRUE(check.result());
    SharedTask<void> none(check.refresh(std::nullopt, path));
    // Read before the event loop runs again, which proves that the call itself clears the result
    // and not its task.
    EXPECT_FALSE(check.result());
    ASSERT_TRUE(runUntil([&] { return none.isFinished(); }));

    // A check still hashing when the request without a path arrives is dropped.
    std::atomic<bool> release = false;
    LocalModelSelectionCheck slow([&](const QString &at, const LocalModelDownload &checked, const CancellationToken &token) {
        holdUntil(release);
        LocalModelInstaller::verify(at, checked, token);
    });
    SharedTask<void> running(slow.refresh(model, path));
    EXPECT_EQ(slow.state(model, path), State::checking);
    // Arrives while the first verification is held. Once released, that verification passes on an
    // intact file, so a check that did not drop it would publish ready over the cleared result.
    SharedTask<void> empty(slow.refresh(model, QString()));
    EXPECT_FALSE(slow.result());
    release = true;
    // The dropped refresh has to finish its task too, or whoever waits for it would hang.
    ASSERT_TRUE(runUntil([&] { return running.isFinished() && empty.isFinished(); }));
    EXPECT_FALSE(slow.result());
}

TEST_F(LocalModelSelectionCheckTest, OfTwoQuickRefreshesOnlyTheSecondPublishes)
{
    const QString broken = home.filePath(QStringLiteral("broken.bin"));
    writeFile(broken, bytes.left(10));
    // The first check is still hashing when the second request arrives.
    std::atomic<bool> release = false;
    LocalModelSelectionCheck slow([&](const QString &at, const LocalModelDownload &checked, const CancellationToken &token) {
        // Only the broken file waits, so the second verification can finish first although it was
        // requested last.
        if (at == broken)
            holdUntil(release);
        LocalModelInstaller::verify(at, checked, token);
    });
    QList<std::optional<SelectionResult>> published;
    // Stores the result at each signal, which also shows a state that is soon replaced.
    QObject::connect(&slow, &LocalModelSelectionCheck::resultChanged, [&] { published.append(slow.result()); });
    SharedTask<void> first(slow.refresh(model, broken));
    SharedTask<void> second(slow.refresh(model, path));
    ASSERT_TRUE(runUntil([&] { return second.isFinished(); }));
    release = true;
    ASSERT_TRUE(runUntil([&] { return first.isFinished(); }));
    // Three entries: checking for each request, then ready for the second. The first verification
    // ends last and finds a file of 10 bytes, yet no needsRepair for it may appear.
    EXPECT_EQ(published, (QList<std::optional<SelectionResult>>{SelectionResult{model.id, broken, State::checking},
                                                        SelectionResult{model.id, path, State::checking},
                                                        SelectionResult{model.id, path, State::ready}}));
}

TEST_F(LocalModelSelectionCheckTest, ACancelledRefreshLeavesNoResult)
{
    std::atomic<bool> release = false;
    // Ignores its token and returns without throwing, which would otherwise count as a passed
    // verification. An empty result can therefore come only from the cancelled refresh.
    LocalModelSelectionCheck slow([&](const QString &, const LocalModelDownload &, const CancellationToken &) {
        holdUntil(release);
    });
    CancellationSource cancellation;
    SharedTask<void> refreshed(slow.refresh(model, path, cancellation.token()));
    // Cancelled before the release, so the verification cannot have ended first.
    cancellation.cancel();
    release = true;
    ASSERT_TRUE(runUntil([&] { return refreshed.isFinished(); }));
    EXPECT_FALSE(slow.result());
}

TEST_F(LocalModelSelectionCheckTest, AFileReplacedByAnInstallIsReadyOnTheNextRefresh)
{
    const QString directory = home.filePath(QStringLiteral("Models"));
    const QString installed = directory + QLatin1Char('/') + model.installedName();
    QDir().mkpath(directory);
    writeFile(installed, bytes.left(100));
    refresh(model, installed);
    ASSERT_EQ(check.state(model, installed), State::needsRepair);

    auto transport = std::make_shared<FakeModelTransport>();
    transport->bytes = bytes;
    LocalModelInstaller installer(directory, transport);
    bool revised = false;
    // The revision signal tells that a new file is in place. Waiting for it as well as for settled
    // work makes sure the refresh below reads the repaired file.
    QObject::connect(&installer, &LocalModelInstaller::installedRevisionChanged, [&] { revised = true; });
    installer.install(model, [](const QString &) { return true; }, {});
    ASSERT_TRUE(runUntil([&] { return revised && installer.isWorkSettled(); }));
    // Neither id nor path has changed, only the content, and the check is not connected to the
    // installer here. Without this call it would keep answering needsRepair.
    refresh(model, installed);
    EXPECT_EQ(check.state(model, installed), State::ready);
}

} // namespace
