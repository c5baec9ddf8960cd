// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/views/SessionScenario.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

namespace {
using State = TranscriptionRetryStatus::State;

// The published values the states are told apart by, one short name each.
QJsonObject factsOf(SessionScenario &scenario)
{
    ProductSession &session = scenario.session();
    const SessionSnapshot &snapshot = session.snapshot();
    // A set, so several recordings of one day count once. The days are taken in UTC, which keeps
    // their number independent of the machine's time zone.
    QSet<QDate> days;
    for (const RecordingItem &recording : session.recordings())
        days.insert(recording.createdAt.toDateTime().toUTC().date());
    const HostedProviderCatalogStore &catalog = session.hostedProviders();
    // Keeps the session's order, so the cases check the order of the receipts as well as their
    // outcomes.
    QJsonArray deliveries;
    for (const PasteReceipt &receipt : session.pasteReceipts())
        deliveries.append(toString(receipt.delivery));
    // Every value is plain JSON, so that a case can name any of them by key. Optional strings
    // become "" when absent, which lets a case demand that there is no error or no loading
    // recording. "playing" holds the recording's id only while playback runs: a paused one gives
    // "", although "time" keeps its position. "install" is the one value read from the published
    // state instead of the session.
    return {
        { QStringLiteral("phase"), toString(snapshot.phase) },
        { QStringLiteral("levels"), snapshot.levels.size() },
        { QStringLiteral("liveText"), !snapshot.liveText.isEmpty() },
        { QStringLiteral("noSpeech"), snapshot.liveTranscriptionState == LiveTranscriptionState::noSpeech() },
        { QStringLiteral("recordingAccount"), session.hasRecordingAccount() },
        { QStringLiteral("model"), !session.preferences().localModelPath.isEmpty() },
        { QStringLiteral("hosted"), session.preferences().mode == TranscriptionMode::hosted },
        { QStringLiteral("unresolvedCapture"), session.hasUnresolvedCapture() },
        { QStringLiteral("restoring"), session.hostedAccountRestoration().value() == HostedAccountRestoration::restoring },
        { QStringLiteral("retryAvailable"),
          session.hostedAccountRestoration().value() == HostedAccountRestoration::retryAvailable },
        { QStringLiteral("signingIn"), session.isSigningIn() },
        { QStringLiteral("browser"), session.canOpenSignInBrowser() },
        { QStringLiteral("recordings"), session.recordings().size() },
        { QStringLiteral("days"), days.size() },
        { QStringLiteral("deliveries"), deliveries },
        { QStringLiteral("retry"), toString(session.transcriptionRetry().state) },
        { QStringLiteral("loading"), session.playbackLoadingID().value_or(QString()) },
        { QStringLiteral("playing"), session.isPlaying() ? session.playbackID().value_or(QString()) : QString() },
        { QStringLiteral("time"), session.playbackTime() },
        { QStringLiteral("errorMessage"), session.errorMessage().value_or(QString()) },
        { QStringLiteral("notice"), session.notice().value_or(QString()) },
        { QStringLiteral("accountHook"), bool(session.manageAccount) },
        { QStringLiteral("onSettings"), session.page().value() == ProductPage::settings },
        { QStringLiteral("transcriptOf"), session.selectedRecording() ? session.selectedRecording()->id : QString() },
        { QStringLiteral("autoPaste"), session.preferences().autoPaste },
        { QStringLiteral("autoSubmitRules"), session.preferences().autoSubmitRules.size() },
        { QStringLiteral("install"), scenario.publishedState()[QStringLiteral("modelInstall")][QStringLiteral("state")] },
        { QStringLiteral("runtime"), !session.preferences().localExecutablePath.isEmpty() },
        { QStringLiteral("catalog"), catalog.catalog().has_value() },
        { QStringLiteral("catalogLoading"), catalog.isLoading() },
        { QStringLiteral("catalogError"), catalog.errorMessage().has_value() },
        { QStringLiteral("hostedProvider"), session.preferences().hostedProvider.value_or(QString()) },
    };
}

std::string jsonText(const QJsonValue &value)
{
    // A QJsonDocument holds an array or an object but no bare value, hence the array around it:
    // the string ready becomes ["ready"]. Comparing texts also makes a failure show both values.
    return QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).toStdString();
}

// One state and the facts that must hold in it. Facts left out are not checked, so a row names
// just what matters for its state.
struct ScenarioCase {
    const char *state;
    QJsonObject facts; // only these are compared
};

// Defined above the table because the "recording" row copies it, and objects at namespace scope in
// one file are initialised from top to bottom.
const QJsonObject kRecording { { "phase", "recording" }, { "levels", 36 }, { "liveText", true } };

// The rows must stand in the order of SessionScenario::states(), as a test below compares the two
// lists. A new state therefore needs a row here, at the same position. Neighbouring rows often
// differ in a single fact: "signing-in" can still open the browser, "signing-in-in-browser" no
// longer can. "paste-history" lists twelve outcomes, so one receipt out of place is enough to fail
// it.
const ScenarioCase kCases[] = {
    { "ready", { { "phase", "ready" }, { "recordingAccount", true }, { "model", true }, { "recordings", 0 } } },
    { "ready-without-account", { { "phase", "ready" }, { "recordingAccount", false }, { "signingIn", false } } },
    { "local-without-model", { { "recordingAccount", true }, { "hosted", false }, { "model", false } } },
    { "recording", kRecording },
    { "paused", { { "phase", "paused" }, { "levels", 36 }, { "liveText", true } } },
    { "finalizing", { { "phase", "finalizing" }, { "liveText", true } } },
    { "failed-no-speech", { { "phase", "failed" }, { "noSpeech", true }, { "liveText", false } } },
    { "unresolved-capture", { { "phase", "failed" }, { "unresolvedCapture", true } } },
    { "hosted-restoring", { { "hosted", true }, { "restoring", true }, { "retryAvailable", false } } },
    { "hosted-retry-available", { { "hosted", true }, { "restoring", false }, { "retryAvailable", true } } },
    { "export-failed", { { "retryAvailable", true }, { "errorMessage", "Export failed. Disk is full." }, { "accountHook", true } } },
    { "signing-in", { { "signingIn", true }, { "browser", true } } },
    { "signing-in-in-browser", { { "signingIn", true }, { "browser", false } } },
    { "signing-in-without-browser", { { "signingIn", true }, { "browser", false } } },
    { "library", { { "recordings", SessionScenario::kLibraryRecordings }, { "days", 3 }, { "deliveries", QJsonArray() } } },
    { "copied", { { "recordings", SessionScenario::kLibraryRecordings }, { "notice", "Copied to clipboard" } } },
    { "library-twelve", { { "recordings", SessionScenario::kLongLibraryRecordings }, { "days", 4 } } },
    // Newest first.
    { "paste-receipts", { { "deliveries", QJsonArray { "failed", "confirmed", "attempted" } } } },
    { "paste-history", { { "deliveries", QJsonArray { "confirmed", "attempted", "failed", "confirmed", "confirmed", "attempted",
                                                      "confirmed", "failed", "confirmed", "confirmed", "confirmed", "attempted" } } } },
    { "retry-running", { { "retry", "running" }, { "errorMessage", "" } } },
    { "retry-cancelling", { { "retry", "cancelling" } } },
    { "retry-completed", { { "retry", "completed" }, { "errorMessage", "" } } },
    { "retry-failed", { { "retry", "failed" } } },
    // The newest recording, first in the Library.
    { "playback-loading", { { "loading", "recording-9" }, { "playing", "" } } },
    { "playback-playing", { { "loading", "" }, { "playing", "recording-9" } } },
    // The oldest recording, from a file the scenario wrote.
    { "playback-waveform", { { "loading", "" }, { "playing", "recording-1" }, { "time", 3.2 } } },
    { "settings", { { "onSettings", true }, { "recordingAccount", true }, { "recordings", 9 } } },
    { "settings-appearance", { { "onSettings", true }, { "recordingAccount", true } } },
    { "auto-submit", { { "recordingAccount", true }, { "autoPaste", true }, { "autoSubmitRules", 3 } } },
    { "auto-submit-64", { { "autoPaste", true }, { "autoSubmitRules", 64 } } },
    { "account-usage", { { "onSettings", false }, { "recordingAccount", true }, { "accountHook", true } } },
    { "local-model-selected", { { "recordingAccount", true }, { "model", true }, { "install", "idle" } } },
    { "local-model-damaged", { { "model", true }, { "install", "idle" } } },
    { "local-model-downloading", { { "model", false }, { "install", "downloading" } } },
    { "local-model-failed", { { "model", false }, { "install", "failed" } } },
    { "local-model-custom-runtime", { { "model", true }, { "runtime", true } } },
    { "hosted-signed-out", { { "hosted", true }, { "recordingAccount", false }, { "catalog", false }, { "catalogLoading", false } } },
    { "hosted-loading", { { "hosted", true }, { "catalog", false }, { "catalogLoading", true } } },
    { "hosted-loaded", { { "catalog", true }, { "catalogLoading", false }, { "catalogError", false } } },
    { "hosted-loaded-fixed", { { "catalog", true }, { "catalogError", false } } },
    { "hosted-unavailable", { { "catalog", true }, { "hostedProvider", "retired" } } },
    { "hosted-load-failed", { { "catalog", false }, { "catalogLoading", false }, { "catalogError", true } } },
    // The same recording's page, paused where the waveform's playback was, with two pastes of it.
    { "transcript", { { "playing", "" }, { "time", 3.2 }, { "deliveries", QJsonArray { "confirmed", "attempted" } } } },
    { "transcript-recording", { { "phase", "recording" }, { "recordings", 9 }, { "transcriptOf", "recording-9" } } },
};

// Each row of the table runs as a test of its own, with a scenario of its own.
class SessionScenarioState : public testing::TestWithParam<ScenarioCase> {};

TEST_P(SessionScenarioState, PublishesTheValuesItNames)
{
    // Constructing the scenario brings the session into the named state; nothing further is called
    // before the facts are read.
    SessionScenario scenario(QString::fromLatin1(GetParam().state));
    const QJsonObject facts = factsOf(scenario);
    // Walks the expected facts, not the gathered ones. A key that factsOf() does not supply gives
    // an undefined value, which turns into null inside the array, so a misspelt key in the table
    // compares as [null] and fails instead of being skipped.
    for (auto expected = GetParam().facts.begin(); expected != GetParam().facts.end(); ++expected)
        EXPECT_EQ(jsonText(facts.value(expected.key())), jsonText(expected.value())) << expected.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Views, SessionScenarioState, testing::ValuesIn(kCases), [](const auto &info) {
    std::string name = info.param.state;
    // GoogleTest allows no hyphens in test names, so "ready-without-account" becomes
    // ready_without_account. The names must also stay distinct after the change.
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(SessionScenario, TheTableCoversEveryStateAndAnUnknownOneIsRefused)
{
    // Gathered in table order and compared as a list, so a missing, an extra, a repeated or a
    // misplaced row fails.
    QStringList covered;
    for (const ScenarioCase &testCase : kCases)
        covered.append(QString::fromLatin1(testCase.state));
    EXPECT_EQ(covered, SessionScenario::states());
    // The constructor itself throws, so a mistyped state name cannot yield a scenario in some
    // default state.
    EXPECT_THROW(SessionScenario(QStringLiteral("no-such-state")), SessionScenario::UnknownState);
}

TEST(SessionScenario, PublishedStateCountsTheDriversCallsByMember)
{
    // This state is reached by starting a recording and then pausing it, which is why one call of
    // each is expected below.
    SessionScenario scenario(QStringLiteral("paused"));
    const QJsonObject state = scenario.publishedState();
    EXPECT_EQ(state.value(QStringLiteral("page")).toString(), QStringLiteral("recorder"));
    // The settings are not open here, yet the state still publishes which of their pages is
    // selected. The constant is wrapped in a SettingsPage to get at its rawValue().
    EXPECT_EQ(state.value(QStringLiteral("settingsPage")).toString(), SettingsPage(SettingsPage::general).rawValue());
    EXPECT_FALSE(state.value(QStringLiteral("profilePresented")).toBool());
    // isNull() is false for a missing key, so the key has to be there and hold null.
    EXPECT_TRUE(state.value(QStringLiteral("errorMessage")).isNull());
    // The compact recorder replaces the window while recording, by default.
    EXPECT_TRUE(state.value(QStringLiteral("isCompact")).toBool());
    // Compares the whole object, so a call of any other member would fail the test too, not just a
    // wrong count of these two.
    EXPECT_EQ(state.value(QStringLiteral("calls")).toObject(),
              (QJsonObject { { QStringLiteral("start"), 1 }, { QStringLiteral("pause"), 1 } }));
    EXPECT_FALSE(state.value(QStringLiteral("isSigningIn")).toBool());
    // Reaching the paused state opens no address.
    EXPECT_EQ(state.value(QStringLiteral("openedUrls")).toArray(), QJsonArray());
}

TEST(SessionScenario, PublishedStateCountsTheHooksAndTheOpenedAddresses)
{
    SessionScenario scenario(QStringLiteral("signing-in-in-browser"));
    // Opened through the scenario's own opener, which records the address for the published state.
    scenario.urlOpener().open(QUrl(QStringLiteral("https://quorvantis.test/source")));
    const QJsonObject state = scenario.publishedState();
    EXPECT_TRUE(state.value(QStringLiteral("isSigningIn")).toBool());
    // The scenario starts the sign-in and then continues it in the browser, so each hook has run
    // once and no other hook is counted.
    EXPECT_EQ(state.value(QStringLiteral("hooks")).toObject(),
              (QJsonObject { { QStringLiteral("signIn"), 1 }, { QStringLiteral("signInInBrowser"), 1 } }));
    // The address opened above is the sole entry: continuing the sign-in in the browser went
    // through its hook and added none.
    EXPECT_EQ(state.value(QStringLiteral("openedUrls")).toArray(), QJsonArray { QStringLiteral("https://quorvantis.test/source") });
}
}
