// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingFixture.h"

#include <QuorvantisCloudIntegration/stream/HostedStreamingProvider.h>
#include <QuorvantisProduct/model/ProductError.h>

namespace {

// Checks the provider that makes hosted streaming sessions: how it treats its API base, what a
// configured copy keeps, which interfaces a cast from the base pointer finds, and which form of
// makeSession reports states. Each test gets its provider from one helper, which holds the
// credential first, so a session made here waits in its token provider until the fixture's promise
// is dropped. Those sessions are unknown to the fixture's teardown, so a test that makes them has
// to wait for their tasks itself.
class HostedStreamingProviderTest : public HostedStreamingFixture {
protected:
    std::shared_ptr<HostedStreamingProvider> provider(const QString &apiBase = QStringLiteral("https://api.example.test/"))
    {
        holdCredential();
        return std::make_shared<HostedStreamingProvider>(
            scheduler, apiBase, std::nullopt, std::nullopt, nullptr, nullptr, nullptr,
            [held = heldCredential->future(), credential = credential] {
                return hostedStreamingCredential(held, credential, nullptr);
            },
            QList<QSslCertificate>());
    }
};

TEST_F(HostedStreamingProviderTest, AnInvalidAPIBaseFailsCreationWithItsSentence)
{
    // The expected sentence is taken from APIBase itself, so this test pins the match between the
    // two and not the wording.
    const std::string sentence = productErrorOf([] { (void)APIBase(QStringLiteral("ftp://api.example.test/")); });
    // Without this, two empty strings could compare equal below.
    ASSERT_FALSE(sentence.empty());
    EXPECT_EQ(productErrorOf([&] { provider(QStringLiteral("ftp://api.example.test/")); }), sentence);
}

TEST_F(HostedStreamingProviderTest, KeepsOnlyAValidStation)
{
    // A refused label becomes nullopt instead of failing the call; the rows cover a space, a
    // hyphen at either end and a name of 254 letters.
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("my-host.lan"), QStringLiteral("my-host.lan")},
        {QStringLiteral("a b"), std::nullopt},
        {QStringLiteral("-a"), std::nullopt},
        {QStringLiteral("a-"), std::nullopt},
        {QString(254, QLatin1Char('a')), std::nullopt},
    };
    const QUuid device = QUuid::createUuid();
    const auto hosted = provider();
    for (const auto &[label, kept] : cases) {
        SCOPED_TRACE(label.left(20).toStdString());
        // The call returns an interface pointer, so the concrete type is needed to read the kept
        // values.
        const auto configured = std::dynamic_pointer_cast<HostedStreamingProvider>(hosted->withOriginStation(label, device));
        ASSERT_TRUE(configured);
        EXPECT_EQ(configured->originStation(), kept);
        // The device ID survives even when the label beside it is refused.
        EXPECT_EQ(configured->originDeviceID(), device);
    }
    // Configuring returns another provider and leaves the one it was called on as it was.
    EXPECT_EQ(hosted->originStation(), std::nullopt);
}

TEST_F(HostedStreamingProviderTest, TheEngineDriverAndTheCapturePreservingProviderBothFindIt)
{
    // Held by the base interface on purpose: the casts below have to cross from it to the other
    // interfaces.
    const std::shared_ptr<RecordingTranscriptionProvider> plain = provider();
    const auto configuring = std::dynamic_pointer_cast<OriginStationConfiguringProvider>(plain);
    ASSERT_TRUE(configuring);
    const std::shared_ptr<RecordingTranscriptionProvider> configured =
        configuring->withOriginStation(QStringLiteral("desk"), std::nullopt);
    EXPECT_TRUE(std::dynamic_pointer_cast<LiveTranscriptionReportingProvider>(configured));
    EXPECT_TRUE(std::dynamic_pointer_cast<LiveTranscriptionReportingProvider>(plain));
}

TEST_F(HostedStreamingProviderTest, OnlyTheThreeArgumentFormReportsStates)
{
    const auto hosted = provider();
    const RecordingProviderSessionConfiguration configuration{kHostedStreamingCaptureID, QStringLiteral("en")};
    // Declared before the sessions, because the callback refers to it and must not outlive it.
    std::vector<LiveTranscriptionState> states;
    const auto silent = hosted->makeSession(configuration, [](const QString &) {});
    const auto reporting = hosted->makeSession(configuration, [](const QString &) {},
                                               [&](const LiveTranscriptionState &state) { states.push_back(state); });
    // Three bytes are no whole number of 16-bit samples, so the chunk fails the session inside
    // appendPCM, with no posted work needed.
    silent->appendPCM(QByteArray(3, '\0'));
    EXPECT_TRUE(states.empty());
    reporting->appendPCM(QByteArray(3, '\0'));
    EXPECT_EQ(states, std::vector{LiveTranscriptionState::unavailable()});

    // Both failed: once the token provider lets go, their connections end.
    heldCredential.reset();
    // The sessions came straight from the provider, so nothing else cancels them or waits for
    // their tasks.
    for (const auto &session : {silent, reporting}) {
        auto &hostedSession = static_cast<HostedStreamingSession &>(*session);
        EXPECT_TRUE(settle([&] { return !HostedStreamingSessionAccess::hasRunningTask(hostedSession); }));
    }
}

} // namespace
