// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedCatalogFixtures.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/ThrownError.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Catalog = HostedProviderCatalog;

// The fields stand in the order of the three bool arguments of validated(). An empty initialiser
// turns all three off.
struct Flags {
    bool selection = false;
    bool savedAudio = false;
    bool retranscription = false;
};

// The validated copy is thrown away; what counts is whether validated() throws.
bool accepts(const Catalog &catalog, Flags flags)
{
    return !thrownDescription([&] { catalog.validated(flags.selection, flags.savedAudio, flags.retranscription); });
}

// Leaves out name, defaultModel, modelDetails and transcriptionMode, which a provider may lack.
// Tests that need a broken provider start from this one and spoil a single key.
QJsonObject minimalProviderJson()
{
    return QJsonDocument::fromJson(R"({
        "id": "alpha", "ready": true, "execution": "hosted", "cancellation": true,
        "requiresAccount": false, "models": ["fast"], "interim": false, "languageSelection": true,
        "formats": [{"encoding": "pcm_s16le", "sampleRateHz": 24000, "channels": 1}]
    })").object();
}

TEST(HostedProviderCatalogJson, ProvidersAloneDecodeWithTheFlagsOffAndTheFlagsAreOnlyWritten)
{
    // The document claims supportsSelection, yet the decoded flag stays off: flags are set through
    // validated(), not read from the JSON. A null defaultProvider counts as absent.
    const QJsonObject document { { QStringLiteral("providers"), QJsonArray { minimalProviderJson() } },
        { QStringLiteral("supportsSelection"), true }, { QStringLiteral("defaultProvider"), QJsonValue::Null } };
    const Catalog catalog = Catalog::fromJson(document);
    EXPECT_FALSE(catalog.supportsSelection);
    EXPECT_FALSE(catalog.supportsSavedAudio);
    EXPECT_FALSE(catalog.supportsRetranscription);
    EXPECT_EQ(catalog.defaultProvider, std::nullopt);
    ASSERT_EQ(catalog.providers.size(), 1);
    EXPECT_EQ(catalog.providers.first().name, std::nullopt);
    EXPECT_EQ(catalog.providers.first().modelDetails, std::nullopt);
    EXPECT_TRUE(accepts(catalog, {}));

    // Flags are written even when false, while empty optional values are left out altogether
    // instead of being written as null.
    const QJsonObject written = catalog.toJson();
    EXPECT_EQ(written.value(QStringLiteral("supportsSelection")), QJsonValue(false));
    EXPECT_EQ(written.value(QStringLiteral("supportsSavedAudio")), QJsonValue(false));
    EXPECT_EQ(written.value(QStringLiteral("supportsRetranscription")), QJsonValue(false));
    EXPECT_FALSE(written.contains(QStringLiteral("defaultProvider")));
    EXPECT_FALSE(written.contains(QStringLiteral("savedAudio")));
    EXPECT_FALSE(written.value(QStringLiteral("providers")).toArray().first().toObject().contains(QStringLiteral("name")));
}

TEST(HostedProviderCatalogJson, AFullCatalogReadsBackEqualButForTheFlags)
{
    const Catalog catalog = validCatalog().validated(true, true, true);
    // Decoding drops the three flags, so the copies differ until the flags are put back by hand.
    // Equality after that shows that the other fields survived the round trip.
    Catalog decoded = Catalog::fromJson(catalog.toJson());
    EXPECT_NE(decoded, catalog);
    decoded.supportsSelection = decoded.supportsSavedAudio = decoded.supportsRetranscription = true;
    EXPECT_EQ(decoded, catalog);
}

TEST(HostedProviderCatalogJson, WrongShapesFailTheDecode)
{
    // Each entry spoils one key. A rate of 24000.5 must be refused and not cut down to 24000. Null
    // is no substitute for a required list, although it is accepted for the optional
    // defaultProvider. An optional name must still be text when it is present.
    const std::vector<std::pair<const char *, std::function<void(QJsonObject &)>>> changes {
        { "fractional sample rate", [](QJsonObject &provider) {
             provider[QStringLiteral("formats")] = QJsonArray { QJsonObject { { QStringLiteral("encoding"), QStringLiteral("pcm_s16le") },
                 { QStringLiteral("sampleRateHz"), 24000.5 }, { QStringLiteral("channels"), 1 } } };
         } },
        { "missing ready", [](QJsonObject &provider) { provider.remove(QStringLiteral("ready")); } },
        { "null models", [](QJsonObject &provider) { provider[QStringLiteral("models")] = QJsonValue::Null; } },
        { "numeric name", [](QJsonObject &provider) { provider[QStringLiteral("name")] = 3; } },
    };
    for (const auto &[name, change] : changes) {
        // A new provider for each pass keeps one change from hiding behind an earlier one.
        QJsonObject provider = minimalProviderJson();
        change(provider);
        const QJsonObject document { { QStringLiteral("providers"), QJsonArray { provider } } };
        EXPECT_THROW(Catalog::fromJson(document), JsonError) << name;
    }
    // The providers key itself is required; an empty object does not decode to a catalog without
    // providers.
    EXPECT_THROW(Catalog::fromJson(QJsonObject {}), JsonError);
}

// One row of the table: `change` edits a new validCatalog(), which is then validated with `flags`.
struct ValidationCase {
    const char *name;
    std::function<void(Catalog &)> change;
    Flags flags;
    bool accepted;
};

// Needs at least one provider. The non-const first() detaches Qt's shared list, so an edit through
// the reference stays in this catalog.
Catalog::Provider &first(Catalog &catalog) { return catalog.providers.first(); }
// Needs the savedAudio section to be set and to hold a provider.
Catalog::SavedAudio::Provider &firstSaved(Catalog &catalog) { return catalog.savedAudio->providers.first(); }
// The defaults give mono pcm_s16le, so a row that passes just a rate varies nothing else.
Catalog::Format format(qint64 rate, qint64 channels = 1, const char *encoding = "pcm_s16le")
{
    return Catalog::Format { .encoding = QString::fromLatin1(encoding), .sampleRateHz = rate, .channels = channels };
}
// Makes providers "p0", "p1" and so on, with distinct valid ids. The default has to be reset
// because "alpha" is gone, and a default that names no provider is refused by itself; the 16 and
// 17 rows would then not measure the count.
void setProviders(Catalog &catalog, int count)
{
    catalog.providers.clear();
    for (int index = 0; index < count; ++index)
        catalog.providers.append(validProvider(QStringLiteral("p%1").arg(index)));
    catalog.defaultProvider.reset();
}
// Moves the default along with the id. Otherwise every new id would be refused for leaving the
// default without a provider, whatever its spelling.
void setProviderID(Catalog &catalog, const QString &id)
{
    first(catalog).id = id;
    catalog.defaultProvider = id;
}
// Models, default and details must agree with each other, so all of them change together and the
// id alone decides the outcome. Dropping the details is allowed only while selection is off, which
// is why these rows use empty flags.
void setModelID(Catalog &catalog, const QString &id)
{
    first(catalog).models = { id };
    first(catalog).defaultModel = id;
    first(catalog).modelDetails.reset();
}
// Needs modelDetails to be set and not empty.
void setDetailName(Catalog &catalog, const QString &name) { (*first(catalog).modelDetails)[0].name = name; }

// Refusals share one message, so a row cannot show which rule refused it. A new row should
// therefore break a single rule and keep the rest of the catalog consistent, as the helpers above
// do.
TEST(HostedProviderCatalogValidation, EveryRuleAcceptsOrRefusesAsTheTableSays)
{
    // Selection makes optional data mandatory: with this flag a missing transcription mode, name,
    // model details or default provider is refused. The missing mode has a second row with the
    // flag off, where it passes.
    const Flags selection { .selection = true };
    // Limits are tested on both sides, such as 16 and 17 providers or ids of 64 and 65 characters.
    // Name length counts UTF-16 units: the emoji takes two, so 60 of them make exactly 120 and
    // pass. At least one format must be 24000 Hz, and a bad format is refused even beside a good
    // one. The saved-audio section is checked even with its flag off, as the time-out of 600001
    // shows. A provider that is not ready is still valid.
    const std::vector<ValidationCase> cases {
        { "valid as built", [](Catalog &) {}, selection, true },
        { "no providers", [](Catalog &catalog) { setProviders(catalog, 0); }, {}, false },
        { "16 providers", [](Catalog &catalog) { setProviders(catalog, 16); }, {}, true },
        { "17 providers", [](Catalog &catalog) { setProviders(catalog, 17); }, {}, false },
        { "two providers with one id", [](Catalog &catalog) { catalog.providers[1].id = QStringLiteral("alpha"); }, {}, false },
        { "provider id a", [](Catalog &catalog) { setProviderID(catalog, QStringLiteral("a")); }, {}, true },
        { "provider id of 64", [](Catalog &catalog) { setProviderID(catalog, QStringLiteral("a").repeated(64)); }, {}, true },
        { "provider id of 65", [](Catalog &catalog) { setProviderID(catalog, QStringLiteral("a").repeated(65)); }, {}, false },
        { "provider id 1a", [](Catalog &catalog) { setProviderID(catalog, QStringLiteral("1a")); }, {}, false },
        { "provider id -a", [](Catalog &catalog) { setProviderID(catalog, QStringLiteral("-a")); }, {}, false },
        { "provider id aB", [](Catalog &catalog) { setProviderID(catalog, QStringLiteral("aB")); }, {}, false },
        { "provider id a\\n", [](Catalog &catalog) { setProviderID(catalog, QStringLiteral("a\n")); }, {}, false },
        { "model id with every mark", [](Catalog &catalog) { setModelID(catalog, QStringLiteral("M0del.v_2:x/y@z+w-1")); }, {}, true },
        { "model id of 100", [](Catalog &catalog) { setModelID(catalog, QStringLiteral("9").repeated(100)); }, {}, true },
        { "model id of 101", [](Catalog &catalog) { setModelID(catalog, QStringLiteral("9").repeated(101)); }, {}, false },
        { "model id .a", [](Catalog &catalog) { setModelID(catalog, QStringLiteral(".a")); }, {}, false },
        { "model id a b", [](Catalog &catalog) { setModelID(catalog, QStringLiteral("a b")); }, {}, false },
        { "duplicate models", [](Catalog &catalog) { first(catalog).models[1] = QStringLiteral("fast"); first(catalog).modelDetails.reset(); first(catalog).defaultModel.reset(); }, {}, false },
        { "unknown execution", [](Catalog &catalog) { first(catalog).execution = QStringLiteral("remote"); }, {}, false },
        { "cancellation false", [](Catalog &catalog) { first(catalog).cancellation = false; }, selection, false },
        { "ready false", [](Catalog &catalog) { first(catalog).ready = false; }, selection, true },
        { "only 48000 Hz", [](Catalog &catalog) { first(catalog).formats = { format(48'000) }; }, {}, false },
        { "48000 and 24000 Hz", [](Catalog &catalog) { first(catalog).formats = { format(48'000), format(24'000) }; }, {}, true },
        { "stereo", [](Catalog &catalog) { first(catalog).formats.append(format(48'000, 2)); }, {}, false },
        { "other encoding", [](Catalog &catalog) { first(catalog).formats.append(format(48'000, 1, "pcm_f32le")); }, {}, false },
        { "rate 0", [](Catalog &catalog) { first(catalog).formats.append(format(0)); }, {}, false },
        { "rate 192001", [](Catalog &catalog) { first(catalog).formats.append(format(192'001)); }, {}, false },
        { "rate 192000", [](Catalog &catalog) { first(catalog).formats.append(format(192'000)); }, {}, true },
        { "default model not offered", [](Catalog &catalog) { first(catalog).defaultModel = QStringLiteral("other"); }, {}, false },
        { "unknown transcription mode", [](Catalog &catalog) { first(catalog).transcriptionMode = QStringLiteral("file"); }, {}, false },
        { "detail of another task", [](Catalog &catalog) { (*first(catalog).modelDetails)[0].task = QStringLiteral("translation"); }, {}, false },
        { "detail for another model", [](Catalog &catalog) { (*first(catalog).modelDetails)[0].id = QStringLiteral("other"); }, {}, false },
        { "one detail too few", [](Catalog &catalog) { first(catalog).modelDetails->removeLast(); }, {}, false },
        { "blank detail name", [](Catalog &catalog) { setDetailName(catalog, QStringLiteral(" \n\u3000")); }, {}, false },
        { "zero-width space in name", [](Catalog &catalog) { setDetailName(catalog, QStringLiteral("Fa\u200Bst")); }, {}, false },
        { "control character in name", [](Catalog &catalog) { setDetailName(catalog, QStringLiteral("Fa\u0007st")); }, {}, false },
        { "detail name of 121 units", [](Catalog &catalog) { setDetailName(catalog, QStringLiteral("x").repeated(121)); }, {}, false },
        { "detail name of 120 units", [](Catalog &catalog) { setDetailName(catalog, QStringLiteral("x").repeated(120)); }, {}, true },
        { "emoji name of 120 units", [](Catalog &catalog) { first(catalog).name = QString::fromUtf8("😀").repeated(60); }, {}, true },
        { "blank provider name", [](Catalog &catalog) { first(catalog).name = QStringLiteral("  "); }, {}, false },
        { "selection without mode", [](Catalog &catalog) { first(catalog).transcriptionMode.reset(); }, selection, false },
        { "no selection without mode", [](Catalog &catalog) { first(catalog).transcriptionMode.reset(); }, {}, true },
        { "selection without name", [](Catalog &catalog) { first(catalog).name.reset(); }, selection, false },
        { "selection without details", [](Catalog &catalog) { first(catalog).modelDetails.reset(); }, selection, false },
        { "selection without default provider", [](Catalog &catalog) { catalog.defaultProvider.reset(); }, selection, false },
        { "default provider naming none", [](Catalog &catalog) { catalog.defaultProvider = QStringLiteral("gamma"); }, {}, false },
        { "retranscription without saved audio", [](Catalog &) {}, { .retranscription = true }, false },
        { "saved audio without its section", [](Catalog &catalog) { catalog.savedAudio.reset(); }, { .savedAudio = true }, false },
        { "saved audio and retranscription", [](Catalog &) {}, { .savedAudio = true, .retranscription = true }, true },
        { "finish time-out 600000", [](Catalog &catalog) { catalog.savedAudio->finishTimeoutMs = 600'000; }, {}, true },
        { "finish time-out 600001", [](Catalog &catalog) { catalog.savedAudio->finishTimeoutMs = 600'001; }, {}, false },
        { "finish time-out 0", [](Catalog &catalog) { catalog.savedAudio->finishTimeoutMs = 0; }, {}, false },
        { "saved-audio mode realtime", [](Catalog &catalog) { firstSaved(catalog).transcriptionMode = QStringLiteral("realtime"); }, {}, false },
        { "saved-audio default naming none", [](Catalog &catalog) { catalog.savedAudio->defaultProvider = QStringLiteral("alpha"); }, {}, false },
        { "saved-audio default model not offered", [](Catalog &catalog) { firstSaved(catalog).defaultModel = QStringLiteral("x"); }, {}, false },
        { "saved-audio provider id invalid", [](Catalog &catalog) { firstSaved(catalog).id = QStringLiteral("Batch"); catalog.savedAudio->defaultProvider = QStringLiteral("Batch"); }, {}, false },
        { "saved-audio not ready", [](Catalog &catalog) { firstSaved(catalog).ready = false; }, {}, true },
    };
    for (const ValidationCase &testCase : cases) {
        // Built anew for each row, so changes do not add up across the table.
        Catalog catalog = validCatalog();
        testCase.change(catalog);
        const std::optional<QString> error = thrownDescription(
            [&] { catalog.validated(testCase.flags.selection, testCase.flags.savedAudio, testCase.flags.retranscription); });
        if (testCase.accepted)
            EXPECT_EQ(error, std::nullopt) << testCase.name;
        else
            EXPECT_EQ(error, Catalog::invalidMessage()) << testCase.name;
    }
}

TEST(HostedProviderCatalogValidation, KeepsEverythingButTheFlagsAndASectionTheServiceDoesNotUse)
{
    const Catalog catalog = validCatalog();
    // validated() leaves its source untouched and returns a copy with the flags set. The
    // saved-audio section stays in the copy although its flag is off, so a present section does
    // not mean that the service supports it.
    const Catalog validated = catalog.validated(true, false, false);
    EXPECT_TRUE(validated.supportsSelection);
    EXPECT_EQ(validated.savedAudio, catalog.savedAudio);
    // Undoing the one flag that was turned on must give back the original; a difference here would
    // mean that validated() altered something else.
    Catalog flagsBack = validated;
    flagsBack.supportsSelection = false;
    EXPECT_EQ(flagsBack, catalog);
}

TEST(HostedProviderCatalog, RecommendedProviderFollowsTheDefaultWhenItNamesOne)
{
    Catalog catalog = validCatalog();
    catalog.defaultProvider = QStringLiteral("beta");
    EXPECT_EQ(catalog.recommendedProvider()->id, QStringLiteral("beta"));
    // A default that names no provider would fail validation, but this method also works on
    // unchecked catalogs and falls back to the first provider. With an empty list it returns
    // nothing.
    catalog.defaultProvider = QStringLiteral("missing");
    EXPECT_EQ(catalog.recommendedProvider()->id, QStringLiteral("alpha"));
    catalog.defaultProvider.reset();
    EXPECT_EQ(catalog.recommendedProvider()->id, QStringLiteral("alpha"));
    catalog.providers.clear();
    EXPECT_EQ(catalog.recommendedProvider(), std::nullopt);
}

TEST(HostedProviderCatalog, ProviderDisplayTexts)
{
    Catalog::Provider provider = validProvider(QStringLiteral("alpha"));
    EXPECT_EQ(provider.displayName(), QStringLiteral("Provider alpha"));
    EXPECT_EQ(provider.recommendedModel(), QStringLiteral("accurate"));
    EXPECT_EQ(provider.modelName(QStringLiteral("fast")), QStringLiteral("Fast"));
    // An id without a matching detail is returned as it is, so there is still a text to show.
    EXPECT_EQ(provider.modelName(QStringLiteral("other")), QStringLiteral("other"));

    // Without the optional data the id stands in for the provider name, the first model for the
    // default, and the model id for the model name. With no models left, nothing can be
    // recommended.
    provider.name.reset();
    provider.defaultModel.reset();
    provider.modelDetails.reset();
    EXPECT_EQ(provider.displayName(), QStringLiteral("alpha"));
    EXPECT_EQ(provider.recommendedModel(), QStringLiteral("fast"));
    EXPECT_EQ(provider.modelName(QStringLiteral("fast")), QStringLiteral("fast"));
    provider.models.clear();
    EXPECT_EQ(provider.recommendedModel(), std::nullopt);

    struct DetailCase {
        bool ready;
        std::optional<QString> mode;
        bool interim;
        const char *detail;
    };
    // The rows show the precedence. Not being ready wins over the mode and interim results, and
    // "segmented" wins over interim results. The live text appears for a realtime provider with
    // interim results, and the last row has neither a mode nor interim results.
    const DetailCase cases[] {
        { false, QStringLiteral("segmented"), true, "Currently unavailable. Choose another provider or use free local recording." },
        { true, QStringLiteral("segmented"), true, "Transcribes in short audio segments." },
        { true, QStringLiteral("realtime"), true, "Live transcript while you record." },
        { true, std::nullopt, false, "Your transcript appears when recording finishes." },
    };
    for (const DetailCase &testCase : cases) {
        // The provider is reused, so each pass sets the three fields that the table varies.
        provider.ready = testCase.ready;
        provider.transcriptionMode = testCase.mode;
        provider.interim = testCase.interim;
        EXPECT_EQ(provider.detail(), QString::fromUtf8(testCase.detail));
    }
}

// A model id may begin with a digit, which a provider id may not. The trailing newline matters
// because a pattern ending in "$" can also match just before a final newline, so such a check
// would let "a\n" through. Letters outside ASCII, such as "é", are refused.
TEST(HostedProviderCatalog, IdentifierRulesMatchTheWholeText)
{
    EXPECT_TRUE(Catalog::validProviderID(QStringLiteral("a-1")));
    EXPECT_FALSE(Catalog::validProviderID(QString()));
    EXPECT_FALSE(Catalog::validProviderID(QStringLiteral("a_b")));
    EXPECT_TRUE(Catalog::validModelID(QStringLiteral("7b")));
    EXPECT_FALSE(Catalog::validModelID(QString()));
    EXPECT_FALSE(Catalog::validModelID(QStringLiteral("a\n")));
    EXPECT_FALSE(Catalog::validModelID(QStringLiteral("é")));
}

TEST(HostedProviderCatalog, SavedAudioSelection)
{
    const QString unsupported = QStringLiteral("This hosted service does not support saved-file transcription yet.");
    const QString cannot = QStringLiteral(
        "The selected provider cannot transcribe saved audio. Choose Recommended in Transcription settings or use Local mode.");
    const auto recover = TranscriptionRetryIntent::recover;
    const auto retranscribe = TranscriptionRetryIntent::retranscribe;

    const Catalog savedOnly = validCatalog().validated(true, true, false);
    // With no provider named, the section's own default is used together with its default model,
    // and the time-out comes from the section too.
    const Catalog::SavedAudioSelection chosen = savedOnly.savedAudioSelection(std::nullopt, recover);
    EXPECT_EQ(chosen.selection, (HostedTranscriptionSelection { QStringLiteral("batch"), QStringLiteral("file-large") }));
    EXPECT_EQ(chosen.finishTimeoutMs, 120'000);
    // The two intents depend on different flags: recovery needs saved-audio support, which is on
    // here, while retranscription needs its own flag, which is off.
    EXPECT_EQ(thrownDescription([&] { savedOnly.savedAudioSelection(std::nullopt, retranscribe); }), unsupported);
    // "alpha" is a valid live provider but is not listed in the saved-audio section, and that list
    // is the one that counts here.
    EXPECT_EQ(thrownDescription([&] { savedOnly.savedAudioSelection(QStringLiteral("alpha"), recover); }), cannot);

    // The section is still present in this catalog, so it is the flag that decides and not the
    // presence of the section.
    const Catalog withoutSavedAudio = validCatalog().validated(true, false, false);
    EXPECT_EQ(thrownDescription([&] { withoutSavedAudio.savedAudioSelection(std::nullopt, recover); }), unsupported);

    Catalog notReady = validCatalog();
    notReady.savedAudio->providers.first().ready = false;
    // The result has to be assigned back because the flags are set on the returned copy.
    // Validation accepts a provider that is not ready; the refusal comes later, when the selection
    // is made.
    notReady = notReady.validated(false, true, true);
    EXPECT_EQ(thrownDescription([&] { notReady.savedAudioSelection(QStringLiteral("batch"), retranscribe); }), cannot);
}

}
