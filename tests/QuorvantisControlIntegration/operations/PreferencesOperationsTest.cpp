// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>

#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/PreferencesStore.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>

namespace {

// Checks that preferences.set validates its parameters, merges them into the current document,
// saves it and answers with the whole result. The helpers set() and setRefusal() go through
// awaited(), which waits for the save; failure() makes the plain call, which cannot apply a
// change. Refusal tests compare the session's preferences before and after and look at the
// fixture's preferencesChanges, so a partly applied change would be noticed. The three constants
// hold sentences shared by several cases.
const ControlFailure outOfRange("invalid_parameters", "Language, retention, or path preference is outside its supported range.");
const ControlFailure invalidValue("invalid_parameters", "A preference has an invalid type or value.");
const ControlFailure notAbsolute("invalid_parameters", "Local executable and model paths must be absolute paths.");

// "preferences.set" through the server's entry, which answers it once the document is saved: the
// document it answers with, or its failure (a success reads as an empty failure).
ControlValue::Object set(ControlRouterFixture &fixture, const ControlValue::Object &parameters)
{
    const ControlResponse response = fixture.awaited("preferences.set", parameters);
    // On failure the response's own message is printed, which tells more than a false flag would.
    EXPECT_TRUE(response.ok) << (response.error ? qPrintable(response.error->message()) : "");
    // The empty object avoids dereferencing a missing result. The expectation above has already
    // recorded the failure, so the test goes on and still fails.
    return response.result && response.result->object() ? *response.result->object() : ControlValue::Object {};
}

// An unexpected success turns into a failure with empty code and message, which matches none of
// the refusals the tests expect, so the comparison fails instead of reading an absent error.
ControlFailure setRefusal(ControlRouterFixture &fixture, const ControlValue::Object &parameters)
{
    return fixture.awaited("preferences.set", parameters).error.value_or(ControlFailure(QString(), QString()));
}

}

TEST(PreferencesOperationsTest, RefusalsLeaveThePreferencesAlone)
{
    // The rows sit on or beyond limits. Retention of 0 and 3651 days falls just outside 1 to 3650.
    // The language has 1 + 32 = 33 units and the model path 1 + 4096 = 4097; that path is
    // absolute, so it is refused for its length and not as relative. The unknown key comes with a
    // valid autoPaste, which must not be applied either: one bad key refuses the whole call.
    struct Case {
        const char *name;
        ControlValue::Object parameters;
        ControlFailure refusal;
    } const cases[] = {
        { "empty", {}, ControlFailure("invalid_parameters", "Provide at least one preference to update.") },
        { "unknown key", { { "autoPaste", true }, { "volume", 3 } },
            ControlFailure("invalid_parameters", "An unsupported parameter was provided.") },
        { "null", { { "autoPaste", ControlValue() } },
            ControlFailure("invalid_parameters", "Preferences require an explicit value; null cannot grant audio storage consent.") },
        { "retention 0", { { "pasteRetentionDays", 0 } }, outOfRange },
        { "retention 3651", { { "pasteRetentionDays", 3651 } }, outOfRange },
        { "retention as text", { { "pasteRetentionDays", "30" } }, invalidValue },
        { "mode unknown", { { "mode", "cloud" } }, invalidValue },
        { "language with a line feed", { { "language", "en\n" } }, outOfRange },
        { "language of 33", { { "language", "e" + QString(32, u'n') } }, outOfRange },
        { "provider", { { "hostedProvider", "Alpha" } }, outOfRange },
        { "empty provider", { { "hostedProvider", "" } }, outOfRange },
        { "model", { { "hostedModel", "-model" } }, outOfRange },
        { "ollama model", { { "ollamaModel", QString(257, u'm') } }, outOfRange },
        { "model path length", { { "localModelPath", "/" + QString(4096, u'm') } }, outOfRange },
        { "microphone", { { "microphoneID", "usb-mic" } }, ControlFailure("invalid_parameters",
            "Only the system default microphone is supported. Choose the input in your desktop's sound settings.") },
        { "relative model path", { { "localModelPath", "models/base.bin" } }, notAbsolute },
        { "relative executable", { { "localExecutablePath", "bin/whisper" } }, notAbsolute },
        { "NUL in a path", { { "localExecutablePath", QString("/bin/a") + QChar(0) + "b" } }, notAbsolute },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        // A new fixture for each row keeps one row's effects from hiding or causing a failure in
        // the next.
        ControlRouterFixture fixture;
        const ProductPreferences before = fixture.session->preferences();
        EXPECT_EQ(setRefusal(fixture, item.parameters), item.refusal);
        EXPECT_EQ(fixture.session->preferences(), before);
        // A refused call must not announce a change either.
        EXPECT_TRUE(fixture.preferencesChanges.isEmpty());
    }
}

TEST(PreferencesOperationsTest, ErrorsOfTheApiBaseAndOfTheSessionArePassedOn)
{
    ControlRouterFixture fixture;
    QString baseError;
    // The expected text is taken from APIBase itself, so the test checks that the message is
    // passed on unchanged without repeating its wording.
    try {
        APIBase("ftp://example.com/");
    } catch (const UserFacingError &error) {
        baseError = error.description();
    }
    // If the constructor had not thrown, the text would be empty and the comparison below would
    // prove nothing.
    ASSERT_FALSE(baseError.isEmpty());
    EXPECT_EQ(setRefusal(fixture, { { "apiBase", "ftp://example.com/" } }),
        ControlFailure("operation_failed", baseError));

    // The request itself is valid; the held transcript makes the session refuse it, and the
    // session's sentence comes back under operation_failed.
    fixture.driver->unsavedRecordings = true;
    EXPECT_EQ(setRefusal(fixture, { { "mode", "hosted" } }), ControlFailure("operation_failed",
        "An unsaved transcript is still held here. Resolve it before changing accounts or transcription mode."));
    EXPECT_EQ(fixture.session->preferences().mode, TranscriptionMode::local);
}

TEST(PreferencesOperationsTest, AppliesTheMergedDocumentAndAnswersWithIt)
{
    ControlRouterFixture fixture;
    // Four keys in one call, with edge values that must pass: 3650 is the highest retention
    // accepted, an empty model path is allowed although it is not absolute, and the language may
    // hold capitals, a hyphen and an underscore.
    const ControlValue::Object changed = set(fixture,
        { { "pasteRetentionDays", 3650 }, { "autoPaste", true }, { "localModelPath", "" }, { "language", "en-GB_x" } });
    EXPECT_EQ(fixture.session->preferences().pasteRetentionDays, 3650);
    EXPECT_TRUE(fixture.session->preferences().autoPaste);
    EXPECT_EQ(fixture.session->preferences().language, "en-GB_x");
    // The answer is the complete document as the session now holds it, not just the keys that were
    // sent.
    EXPECT_EQ(ControlValue(changed), ControlValue::encoded(fixture.session->preferences()));
    // One call means one notification, however many keys it carries.
    EXPECT_EQ(fixture.preferencesChanges.size(), 1);
    set(fixture, { { "pasteRetentionDays", 1 }, { "localModelPath", "/models/base.bin" } });
    // This second call used the lowest retention accepted, 1, together with an absolute path.
    EXPECT_EQ(fixture.session->preferences().localModelPath, "/models/base.bin");
}

TEST(PreferencesOperationsTest, ANewProviderWithoutAModelResetsTheModel)
{
    // Each row starts from provider "alpha" with "model-1". Sending "beta" alone drops the model,
    // since it was chosen for another provider; sending "alpha" again keeps it, and "beta" with
    // "m2" takes both. Null is a legal value for these two keys and clears them, unlike autoPaste,
    // where null is refused. Clearing the provider clears the model as well, but clearing the
    // model leaves the provider.
    struct Case {
        const char *name;
        ControlValue::Object parameters;
        std::optional<QString> provider;
        std::optional<QString> model;
    } const cases[] = {
        { "new provider", { { "hostedProvider", "beta" } }, QString("beta"), std::nullopt },
        { "same provider", { { "hostedProvider", "alpha" } }, QString("alpha"), QString("model-1") },
        { "new provider and model", { { "hostedProvider", "beta" }, { "hostedModel", "m2" } }, QString("beta"), QString("m2") },
        { "cleared provider", { { "hostedProvider", ControlValue() } }, std::nullopt, std::nullopt },
        { "cleared model", { { "hostedModel", ControlValue() } }, QString("alpha"), std::nullopt },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        ControlRouterFixture fixture;
        fixture.session->updatePreferences([](ProductPreferences &preferences) {
            preferences.hostedProvider = "alpha";
            preferences.hostedModel = "model-1";
        });
        // Without a model in place at the start, the rows that expect none would pass even if
        // nothing had been reset.
        ASSERT_EQ(fixture.session->preferences().hostedModel, "model-1");
        set(fixture, item.parameters);
        EXPECT_EQ(fixture.session->preferences().hostedProvider, item.provider);
        EXPECT_EQ(fixture.session->preferences().hostedModel, item.model);
    }
}

TEST(PreferencesOperationsTest, ACaptureInProgressRefusesWhateverTheParameters)
{
    ControlRouterFixture fixture;
    fixture.enterPhase(RecordingPhase::paused);
    // When idle, an empty object and an unknown key each get their own refusal. Here both get
    // busy, so on this path the phase is checked before the parameters.
    for (const ControlValue::Object &parameters : { ControlValue::Object {}, ControlValue::Object { { "volume", 1 } } })
        EXPECT_EQ(setRefusal(fixture, parameters), ControlFailure("busy", "Finish or cancel the active recording first."));
}

// Only the server's entry applies a change, as it awaits the save: a plain call checks the
// parameters and the idle guard, then refuses, changing nothing.
TEST(PreferencesOperationsTest, APlainCallChecksThenRefuses)
{
    ControlRouterFixture fixture;
    const ProductPreferences before = fixture.session->preferences();
    EXPECT_EQ(fixture.failure("preferences.set", { { "pasteRetentionDays", 0 } }), outOfRange);
    // The value is valid and the session idle, so what remains to refuse is the plain call itself.
    EXPECT_EQ(fixture.failure("preferences.set", { { "autoPaste", true } }),
        ControlFailure("completion_required", "Use the native control server to await the preferences change."));
    EXPECT_EQ(fixture.session->preferences(), before);
    EXPECT_TRUE(fixture.preferencesChanges.isEmpty());
}

// A document the state folder does not take is answered with the store's error, never as applied.
TEST(PreferencesOperationsTest, AFailedSaveIsAnsweredWithItsError)
{
    // Declared first and so destroyed last, after the store and the fixture that use its folder.
    TemporaryHome home;
    const auto store = std::make_shared<PreferencesStore>(home.path());
    // If the folder could not be made, the save would have nothing in its way and the test would
    // check the wrong thing, hence the assertion.
    ASSERT_TRUE(QDir().mkdir(store->filePath())); // the document cannot take the folder's place
    ControlRouterFixture fixture(store);
    const ProductPreferences before = fixture.session->preferences();

    // The current value is negated so that the request is a real change whatever the default is.
    const ControlFailure refused = setRefusal(fixture, { { "autoPaste", !before.autoPaste } });
    EXPECT_EQ(refused.toJson().value(u"code"_s).toString(), u"operation_failed"_s);
    // The message has to name the document that could not be written, which shows that the store's
    // error got through.
    EXPECT_TRUE(refused.message().contains(store->filePath())) << qPrintable(refused.message());
    // The session keeps its old preferences when the save fails, so memory and disk do not drift
    // apart.
    EXPECT_EQ(fixture.session->preferences(), before);
    EXPECT_TRUE(fixture.preferencesChanges.isEmpty());
}
