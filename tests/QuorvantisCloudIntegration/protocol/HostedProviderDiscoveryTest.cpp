// SPDX-License-Identifier: GPL-3.0-or-later
// Provider discovery against the hosted service double.
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisCloudIntegration/protocol/HostedProviderDiscovery.h>

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisProduct/model/APIBase.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <gtest/gtest.h>

namespace hosted_provider_discovery_test {

using CatalogOutcome = CloudOutcome<HostedProviderCatalog>;

// The inside of a JSON array without its brackets, so a row can add one more capability after a
// comma and close the list itself.
const QByteArray kRequiredCapabilities =
    R"("version-negotiation","pcm-s16le-24000-mono","audio-ack","session-authorize")";

// A test sets the double's version and providers documents, or a fault on their paths, and then
// fetches. `start` returns the running task for tests that act in the middle of it, while `fetch`
// waits for the outcome.
class HostedProviderDiscoveryTest : public ::testing::Test {
protected:
    // A fetch through `transport`, or through a session of its own when none is given.
    CatalogOutcome fetch(const QString &apiBase, CloudHTTPSession *transport = nullptr, CancellationToken cancellation = {})
    {
        return cloudOutcomeOf(start(apiBase, transport, std::move(cancellation)));
    }

    // The double serves with the certificates of `TestCertificates::shared()`, so their authority
    // is passed along for the connection to be accepted.
    SharedTask<HostedProviderCatalog> start(const QString &apiBase, CloudHTTPSession *transport = nullptr,
                                            CancellationToken cancellation = {})
    {
        return SharedTask<HostedProviderCatalog>(HostedProviderDiscovery::fetch(
            apiBase, transport, scheduler, std::move(cancellation), {TestCertificates::shared().authority}));
    }

    // Counts by full path: "providers" stands for GET requests to "/api/v1/providers".
    qsizetype discoveryRequests(const char *path) { return hosted.server().count("GET", QByteArray("/api/v1/") + path); }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
};

// Flags follow the version document alone, as the providers document stays the same in every row.
// An empty object is a valid legacy answer that turns all three flags off but still yields the
// provider. Saved audio on its own, even at wire version 1.2, does not bring retranscription.
TEST_F(HostedProviderDiscoveryTest, TheAdvertisedCapabilitiesSetTheCatalogsFlags)
{
    struct Row {
        const char *name;
        QByteArray version;
        bool selection;
        bool savedAudio;
        bool retranscription;
    };
    const Row rows[] = {
        {"the double's protocol", hosted.versionDocument, true, true, true},
        {"legacy", "{}", false, false, false},
        {"provider-selection alone", R"({"wireVersion":"1.0","capabilities":[)" + kRequiredCapabilities + R"(,"provider-selection"]})",
         true, false, false},
        {"saved audio", R"({"wireVersion":"1.2","capabilities":[)" + kRequiredCapabilities + R"(,"saved-audio-file-transcription"]})",
         false, true, false},
    };
    for (const Row &row : rows) {
        hosted.versionDocument = row.version;
        const CatalogOutcome outcome = fetch(hosted.apiBase());
        ASSERT_TRUE(outcome.value) << row.name << ": " << outcome.productError();
        EXPECT_EQ(outcome.value->supportsSelection, row.selection) << row.name;
        EXPECT_EQ(outcome.value->supportsSavedAudio, row.savedAudio) << row.name;
        EXPECT_EQ(outcome.value->supportsRetranscription, row.retranscription) << row.name;
        ASSERT_EQ(outcome.value->providers.size(), 1) << row.name;
        EXPECT_EQ(outcome.value->providers.first().id, QStringLiteral("stream-one")) << row.name;
    }
    // Plain GETs without credentials.
    for (const HttpStandIn::Request &request : hosted.server().requests()) {
        // The request list covers all the rows together, so this holds for both discovery paths
        // and for each kind of version document.
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.headers.contains("authorization")) << request.path.toStdString();
    }
}

// The first three rows fail on the version document while the providers are good. The last has a
// good version that offers selection, but an empty provider list, so only there does the catalog's
// own message appear.
TEST_F(HostedProviderDiscoveryTest, UnusableAnswersFailWithTheirOwnErrors)
{
    struct Row {
        const char *name;
        QByteArray version;
        QByteArray providers;
        std::string sentence;
    };
    // Both originals are kept because the loop overwrites the double's documents, and the rows and
    // the later steps need good ones to combine with a bad one.
    const QByteArray version = hosted.versionDocument;
    const QByteArray providers = hosted.providersDocument;
    const Row rows[] = {
        {"a version array", "[]", providers, "The hosted API returned invalid version metadata."},
        {"half a protocol", R"({"wireVersion":"1.0"})", providers, "The hosted API returned incomplete recording protocol metadata."},
        {"version 2", R"({"wireVersion":"2.0","capabilities":[]})", providers,
         "This hosted API uses an unsupported recording protocol. Update Quorvantis or choose a compatible API."},
        {"selection without a default provider", version, R"({"providers":[]})", HostedProviderCatalog::invalidMessage().toStdString()},
    };
    for (const Row &row : rows) {
        hosted.versionDocument = row.version;
        hosted.providersDocument = row.providers;
        EXPECT_EQ(fetch(hosted.apiBase()).productError(), row.sentence) << row.name;
    }

    // Text cut off in the middle is a JsonError and not a sentence about metadata.
    hosted.versionDocument = "{\"wireVersion\":";
    EXPECT_TRUE(fetch(hosted.apiBase()).errorAs<JsonError>());
    // The version has to be good again, or the fetch would fail there and not reach the providers.
    // An array gives a JsonError here, whereas an array as the version document gives a product
    // sentence.
    hosted.versionDocument = version;
    hosted.providersDocument = "[]";
    EXPECT_TRUE(fetch(hosted.apiBase()).errorAs<JsonError>());
}

TEST_F(HostedProviderDiscoveryTest, EachAnswerIsHeldTo64KiB)
{
    for (const char *path : {"/api/v1/version", "/api/v1/providers"}) {
        // 64 KiB is 64 * 1024 = 65536 bytes, so this body is one byte too long. A chunked body
        // does not announce its length, so the limit has to be noticed while reading.
        hosted.server().fault("GET", path, HttpFaults::chunkedBody(65537));
        EXPECT_EQ(fetch(hosted.apiBase()).productError(), "The hosted API response exceeded its limit.") << path;
    }
    hosted.server().fault("GET", "/api/v1/version", HttpFaults::errorStatus(503, "unavailable", HttpFault::ErrorShape::flat));
    // An HTTP refusal keeps its type and status through discovery, so a caller can tell an
    // unavailable service from an unusable answer.
    const auto failure = fetch(hosted.apiBase()).errorAs<CloudHTTPFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status(), 503);
}

// The expected sentence is taken from APIBase itself, so the test checks that discovery passes
// that error on, whatever its wording.
TEST_F(HostedProviderDiscoveryTest, AnInvalidBaseFailsBeforeAnyRequest)
{
    const QString invalid = QStringLiteral("http://api.example.invalid/v1/");
    std::string sentence;
    try {
        (void)APIBase(invalid);
    } catch (const ProductError &error) {
        sentence = error.description().toStdString();
    }
    // If APIBase accepted this address the sentence would stay empty, and the comparison below
    // would no longer show that the base was refused.
    ASSERT_FALSE(sentence.empty());
    EXPECT_EQ(fetch(invalid).productError(), sentence);
    EXPECT_TRUE(hosted.server().requests().isEmpty());
}

// The test owns the session and lends it as a raw pointer. The second fetch succeeds over the same
// session, which shows that the failed one did not shut it down.
TEST_F(HostedProviderDiscoveryTest, AGivenTransportOutlivesAFailedFetch)
{
    const auto transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    hosted.versionDocument = "[]";
    EXPECT_EQ(fetch(hosted.apiBase(), transport.get()).productError(), "The hosted API returned invalid version metadata.");
    hosted.versionDocument = "{}";
    const CatalogOutcome after = fetch(hosted.apiBase(), transport.get());
    ASSERT_TRUE(after.value) << after.productError();
    EXPECT_FALSE(after.value->supportsSelection);
}

TEST_F(HostedProviderDiscoveryTest, ACancelledCallerGetsNoProvidersRequest)
{
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("GET", "/api/v1/version", HttpFaults::stall(gate));
    CancellationSource caller;
    const SharedTask<HostedProviderCatalog> task = start(hosted.apiBase(), nullptr, caller.token());
    // Cancelling only once the version request is stalled at the double makes sure it arrives in
    // the middle of the fetch and not before it.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    caller.cancel();
    // Opened after the cancellation, so a version answer can still arrive. Even then the task must
    // end as cancelled and go no further.
    gate->open();
    EXPECT_TRUE(cloudOutcomeOf(task).errorAs<CancellationError>());
    EXPECT_EQ(discoveryRequests("providers"), 0);
}

TEST_F(HostedProviderDiscoveryTest, TheCatalogStoreLoadsThroughDiscovery)
{
    HostedProviderCatalogStore store;
    // The loader captures the fixture for its scheduler. The store is local to the test, so the
    // loader does not outlive what it captures.
    store.setLoader([this](QString apiBase) {
        return HostedProviderDiscovery::fetch(std::move(apiBase), nullptr, scheduler, {}, {TestCertificates::shared().authority});
    });
    // The context comes before the refresh, as it supplies the API base that the loader is called
    // with. The refresh must then hand back a task, which the test runs to its end before reading
    // the catalog.
    store.updateContext(hosted.apiBase(), QStringLiteral("account-1"), TranscriptionMode::hosted);
    const std::optional<SharedTask<void>> load = store.refresh(false);
    ASSERT_TRUE(load);
    ASSERT_TRUE(runUntil([&] { return load->isFinished(); }));
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    ASSERT_TRUE(store.catalog());
    ASSERT_EQ(store.catalog()->providers.size(), 1);
    EXPECT_EQ(store.catalog()->providers.first().displayName(), QStringLiteral("Stream One"));
    EXPECT_TRUE(store.catalog()->supportsSelection);
}

} // namespace hosted_provider_discovery_test
