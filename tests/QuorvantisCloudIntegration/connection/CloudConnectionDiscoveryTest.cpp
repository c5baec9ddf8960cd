// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery of the broker's sign-in configuration and its cache, against the hosted double.
#include "CloudConnectionFixture.h"

#include <QuorvantisFoundation/Json.h>

namespace cloud_connection_discovery_test {

using ConfigurationOutcome = CloudOutcome<CloudAuthConfiguration>;

// These tests tell a stored sign-in configuration from a fetched one by counting the double's
// requests. discovered() goes to the broker each time and stores what it gets, while cached() asks
// Access::configuration, which may answer from the stored entry. The base fixture sets the
// controller's context to the double in hosted mode, and moving that context makes a running
// discovery fail and drops stored entries.
class CloudConnectionDiscoveryTest : public CloudConnectionFixture {
protected:
    qsizetype configurationRequests() { return hosted.server().count("GET", "/api/v1/auth/config"); }
    // validAccess says whether the caller still holds a working access. With true an entry past
    // its age is served as it is; with false it is fetched again.
    ConfigurationOutcome cached(bool validAccess)
    {
        return cloudOutcomeOf(Access::configuration(controller, base(), validAccess));
    }
};

TEST_F(CloudConnectionDiscoveryTest, EveryDiscoveryAsksThePlainConfigurationDocument)
{
    const CloudAuthConfiguration first = discovered();
    EXPECT_EQ(first.tokenEndpoint, hosted.origin() + QStringLiteral("/token"));
    EXPECT_EQ(discovered(), first);
    // Equal answers alone would not tell a stored copy from a second fetch, but two requests do.
    // Stopping here also keeps the loop below from passing over an empty list.
    ASSERT_EQ(configurationRequests(), 2);
    for (const HttpStandIn::Request &request : hosted.server().requests()) {
        EXPECT_EQ(request.method, "GET");
        // The target carries a query that configurationRequests() leaves out of its path, so the
        // count matches on the path alone.
        EXPECT_EQ(request.target, "/api/v1/auth/config?client=quorvantis");
        EXPECT_FALSE(request.headers.contains("authorization"));
        EXPECT_TRUE(request.body.isEmpty());
    }
    EXPECT_TRUE(Access::cachesConfiguration(controller, hosted.apiBase()));
}

// A gate holds the answer back while something overtakes the discovery. The caller must get a
// cancellation, and the answer let out afterwards must not enter the cache.
TEST_F(CloudConnectionDiscoveryTest, AnOvertakenAnswerFailsAndStoresNothing)
{
    struct Row {
        const char *name;
        std::function<void(CancellationSource &)> overtake;
    };
    const Row rows[] = {
        {"the context moved to another base",
         [this](CancellationSource &) { controller.updateContext(QStringLiteral("https://other.example.com/v1/"), TranscriptionMode::hosted); }},
        {"the context's mode changed",
         [this](CancellationSource &) { controller.updateContext(hosted.apiBase(), TranscriptionMode::local); }},
        {"the caller was cancelled", [](CancellationSource &caller) { caller.cancel(); }},
    };
    for (const Row &row : rows) {
        // The first two rows leave the controller in another context, where a discovery would not
        // start as this test needs.
        controller.updateContext(hosted.apiBase(), TranscriptionMode::hosted);
        const auto gate = std::make_shared<HttpGate>();
        hosted.server().fault("GET", "/api/v1/auth/config", HttpFaults::stall(gate));
        CancellationSource caller;
        const SharedTask<CloudAuthConfiguration> discovery = Access::discover(controller, hosted.apiBase(), caller.token());
        // The request must be at the double before the overtaking; otherwise the row would test a
        // discovery stopped before it sent anything.
        ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; })) << row.name;

        // Overtaking comes before the gate opens, since an answer let out first could be stored
        // rightfully.
        row.overtake(caller);
        gate->open();
        EXPECT_TRUE(cloudOutcomeOf(discovery).errorAs<CancellationError>()) << row.name;
        EXPECT_FALSE(Access::cachesConfiguration(controller, hosted.apiBase())) << row.name;
    }
}

TEST_F(CloudConnectionDiscoveryTest, ABaseOutsideTheContextIsRefusedBeforeAnyRequest)
{
    const auto outcome = cloudOutcomeOf(Access::discover(controller, QStringLiteral("https://other.example.com/v1/")));
    EXPECT_TRUE(outcome.errorAs<CancellationError>());
    // This base is outside the context too, yet it fails with APIBase's own sentence and not a
    // cancellation: the address is validated before it is compared with the context.
    EXPECT_EQ(productErrorOf([] { (void)APIBase(QStringLiteral("http://api.example.com/")); }),
              cloudOutcomeOf(Access::discover(controller, QStringLiteral("http://api.example.com/"))).productError());
    EXPECT_TRUE(hosted.server().requests().isEmpty());
}

TEST_F(CloudConnectionDiscoveryTest, AStaleConfigurationServesOnlyACallerWithValidAccess)
{
    const CloudAuthConfiguration configuration = discovered();
    scheduler.advance(std::chrono::seconds(299));
    EXPECT_EQ(cached(false).value, configuration);
    EXPECT_EQ(configurationRequests(), 1);

    // That makes 301 s in all, past the age at which an entry is still fresh.
    scheduler.advance(std::chrono::seconds(2));
    // Asked with valid access first, because the call with false below replaces the stale entry.
    EXPECT_EQ(cached(true).value, configuration);
    EXPECT_EQ(configurationRequests(), 1);
    EXPECT_EQ(cached(false).value, configuration);
    EXPECT_EQ(configurationRequests(), 2);
    // The new entry is fresh again.
    EXPECT_EQ(cached(false).value, configuration);
    EXPECT_EQ(configurationRequests(), 2);
}

TEST_F(CloudConnectionDiscoveryTest, AnInvalidationForgetsTheCachedConfigurations)
{
    (void)discovered();
    controller.updateContext(hosted.apiBase(), TranscriptionMode::local);
    EXPECT_FALSE(Access::cachesConfiguration(controller, hosted.apiBase()));
    // Valid access would accept even a stale entry, so the second request shows that the entry is
    // gone and not merely old.
    EXPECT_TRUE(cached(true).value);
    EXPECT_EQ(configurationRequests(), 2);
}

TEST_F(CloudConnectionDiscoveryTest, ARefusedDocumentFailsWithItsOwnErrorAndStoresNothing)
{
    struct Row {
        const char *name;
        QJsonObject overrides;
        std::string sentence; // empty: a decoding failure
    };
    const Row rows[] = {
        {"another protocol", {{"authProtocol", "other-broker-v1"}}, "The API returned an incompatible sign-in configuration."},
        {"a plain-HTTP token endpoint", {{"tokenEndpoint", "http://127.0.0.1/token"}}, "Sign-in endpoints must use HTTPS."},
        {"scopes that are no list", {{"scopes", "offline_access"}}, ""},
    };
    for (const Row &row : rows) {
        // Replaces the previous row's overrides as a whole, so one row's fault does not hide the
        // next one's.
        hosted.authConfigurationOverrides = row.overrides;
        const ConfigurationOutcome outcome = cloudOutcomeOf(Access::discover(controller, hosted.apiBase()));
        if (row.sentence.empty())
            EXPECT_TRUE(outcome.errorAs<JsonError>()) << row.name;
        else
            EXPECT_EQ(outcome.productError(), row.sentence) << row.name;
        EXPECT_FALSE(Access::cachesConfiguration(controller, hosted.apiBase())) << row.name;
    }
}

} // namespace cloud_connection_discovery_test
