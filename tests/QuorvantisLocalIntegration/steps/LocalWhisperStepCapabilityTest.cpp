// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepCapability.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/QuorvantisLocalIntegration/runtime/RuntimeFiles.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace runtime_files;

class LocalWhisperStepCapabilityTest : public testing::Test {
public:
    // One test calls this again for every row, so it must restore whatever a row may have altered,
    // including the bundle's variant. The members are public because the rows' lambdas reach them
    // through a reference to this base class, which protected access would not allow.
    void SetUp() override
    {
        executable = included_runtime::installNativeStep(*bundle, home.filePath(QStringLiteral("share")));
        local_session::writeModel(model(), local_session::kMultilingual);
    }

    QString model() const { return home.filePath(QStringLiteral("model.bin")); }
    // The manifest is looked for beside the recognizer, so this path follows `executable`.
    QString runtimeManifest() const { return QFileInfo(executable).path() + QStringLiteral("/runtime.json"); }

    // Takes the recognizer's path so that tests can pass a link or a copy, while the model and the
    // bundle stay the same.
    LocalWhisperConfiguration configured(const QString &recognizer) const
    {
        return LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(recognizer),
             .modelURL = QUrl::fromLocalFile(model()),
             .workingDirectory = QUrl::fromLocalFile(home.filePath(QStringLiteral("local-runtime")))},
            {.bundle = bundle});
    }

    // Validates a fresh configuration on each call. Tests that need to change files under an
    // existing configuration keep their own instead.
    std::optional<QString> advertised() const
    {
        return LocalWhisperStepCapability::advertisedHelperHash(configured(executable));
    }

    TemporaryHome home;
    std::shared_ptr<included_runtime::FixedBundle> bundle = std::make_shared<included_runtime::FixedBundle>();
    QString executable;
};

TEST_F(LocalWhisperStepCapabilityTest, TheShippedNativeStepBuildAdvertisesItsDigest)
{
    // The installed helper consists of these bytes, so the digest is computed from them
    // independently of the manifest.
    const QString digest = sha256Hex(included_runtime::standInBytes());
    EXPECT_EQ(advertised(), digest);

    // Reached through a link to its folder, the recognizer is still the shipped one.
    ASSERT_TRUE(QFile::link(QFileInfo(executable).path(), home.filePath(QStringLiteral("linked"))));
    EXPECT_EQ(LocalWhisperStepCapability::advertisedHelperHash(configured(home.filePath(QStringLiteral("linked/whisper-cli")))),
              digest);

    // The fixture's model has the smallest size the recognition identity fingerprints; this is the
    // largest.
    const LocalWhisperConfiguration configuration = configured(executable);
    // 536,870,912 bytes is 512 times 1,048,576 and is still accepted. The next test shows that one
    // byte more is refused.
    writeSparse(model(), 536870912);
    EXPECT_EQ(LocalWhisperStepCapability::advertisedHelperHash(configuration), digest);
}

TEST_F(LocalWhisperStepCapabilityTest, ConfigurationsThatMayNotStep)
{
    struct Row {
        const char *name;
        // Receives both the fixture and the configuration, since some rows alter files or the
        // bundle and others alter only the configuration's fields.
        std::function<void(LocalWhisperStepCapabilityTest &, LocalWhisperConfiguration &)> change;
    };
    // The two sizes lie one byte outside the accepted range on either side. The speech-detection
    // row points at a file that exists, so the refusal comes from having such a model at all.
    const Row rows[] = {
        {"GPU on", [](auto &, auto &c) { c.useGPU = true; }},
        {"a speech-detection model", [](auto &t, auto &c) { c.speechDetectionModelURL = QUrl::fromLocalFile(t.model()); }},
        {"a model of 1,023 bytes", [](auto &t, auto &) { writeSparse(t.model(), 1023); }},
        {"a model of 536,870,913 bytes", [](auto &t, auto &) { writeSparse(t.model(), 536870913); }},
        {"a missing model", [](auto &t, auto &) { QFile::remove(t.model()); }},
        {"a model that is a link",
         [](auto &t, auto &) {
             // The renamed file keeps its content, so the model can still be read through the
             // link; being a link is the only reason left to refuse it.
             ASSERT_TRUE(QFile::rename(t.model(), t.model() + QStringLiteral(".real")));
             ASSERT_TRUE(QFile::link(t.model() + QStringLiteral(".real"), t.model()));
         }},
        {"a model that is no file URL", [](auto &, auto &c) { c.modelURL = QUrl(QStringLiteral("https://example.invalid/model.bin")); }},
        {"a recognizer the user chose",
         [](auto &t, auto &c) {
             // The copy has the same bytes as the shipped recognizer and so the same digest. It is
             // refused because it lies outside the bundle. The configuration has to be rebuilt,
             // since validation is what relates the recognizer to the bundle.
             const QString copy = t.home.filePath(QStringLiteral("whisper-cli"));
             ASSERT_TRUE(QFile::copy(t.executable, copy));
             c = t.configured(copy);
         }},
        {"a build without the information key", [](auto &t, auto &c) { t.bundle->variant.reset(); c = t.configured(t.executable); }},
        {"another information value", [](auto &, auto &c) { c.includedRuntimeVariant = QStringLiteral("encoder-reuse-native-step-v2"); }},
        {"the speech-gate information value",
         [](auto &, auto &c) { c.includedRuntimeVariant = QLatin1String(included_runtime::kSpeechGateVariant); }},
    };
    for (const Row &row : rows) {
        // Rebuilds the runtime and the model, so that no row inherits the change made by the one
        // before it.
        SetUp();
        LocalWhisperConfiguration configuration = configured(executable);
        // Proves that the starting point does advertise; without this, a row could pass for a
        // reason unrelated to its change.
        ASSERT_TRUE(LocalWhisperStepCapability::advertisedHelperHash(configuration)) << row.name;
        row.change(*this, configuration);
        EXPECT_EQ(LocalWhisperStepCapability::advertisedHelperHash(configuration), std::nullopt) << row.name;
        // Removing a link deletes the link and not its target, so the `.real` file needs a removal
        // of its own. Were the link left behind, the next `SetUp()` would write through it and the
        // model would still be a link.
        QFile::remove(model());
        QFile::remove(model() + QStringLiteral(".real"));
    }
}

// Starts from a correct manifest and spoils one thing per row, then does the same with the file
// itself.
TEST_F(LocalWhisperStepCapabilityTest, RuntimeManifestsThatDoNotAdvertiseThisProtocol)
{
    const QJsonObject correct = included_runtime::nativeStepManifest(included_runtime::standInBytes());
    // An undefined value stands for removing the key, which is a different case from a key that
    // holds null.
    const auto with = [&correct](const QString &key, const QJsonValue &value) {
        QJsonObject manifest = correct;
        if (value.isUndefined())
            manifest.remove(key);
        else
            manifest.insert(key, value);
        return manifest;
    };
    // Edits a copy of the nested block and puts it back whole, so the other step fields stay
    // correct.
    const auto withStep = [&correct, &with](const QString &key, const QJsonValue &value) {
        QJsonObject block = correct.value(QStringLiteral("nativeStep")).toObject();
        if (value.isUndefined())
            block.remove(key);
        else
            block.insert(key, value);
        return with(QStringLiteral("nativeStep"), block);
    };
    // Replaces the first letter with `A`, so a digest beginning `3f9c` would begin `3A9c`. The
    // length stays valid. It relies on the digest containing at least one letter, as `indexOf`
    // would otherwise return -1.
    QString upperCase = correct.value(QStringLiteral("sha256")).toString();
    upperCase[upperCase.indexOf(QRegularExpression(QStringLiteral("[a-f]")))] = QLatin1Char('A');

    // The limits must match exactly: 511 prompt tokens are refused although that asks for less.
    // Types count as well, so 512 written as text is refused like a wrong number.
    const struct {
        const char *name;
        QJsonObject manifest;
    } rows[] = {
        {"schema 1", with(QStringLiteral("schemaVersion"), 1)},
        {"schema 2.5", with(QStringLiteral("schemaVersion"), 2.5)},
        {"no source", with(QStringLiteral("source"), QJsonValue::Undefined)},
        {"no variant", with(QStringLiteral("source"), QJsonObject{})},
        {"the speech-gate variant",
         with(QStringLiteral("source"), QJsonObject{{QStringLiteral("variant"), QLatin1String(included_runtime::kSpeechGateVariant)}})},
        {"no digest", with(QStringLiteral("sha256"), QJsonValue::Undefined)},
        {"a digest of 63 digits", with(QStringLiteral("sha256"), correct.value(QStringLiteral("sha256")).toString().left(63))},
        {"a digest of 65 digits", with(QStringLiteral("sha256"), correct.value(QStringLiteral("sha256")).toString() + QLatin1Char('0'))},
        {"a digest with an upper-case digit", with(QStringLiteral("sha256"), upperCase)},
        {"no step block", with(QStringLiteral("nativeStep"), QJsonValue::Undefined)},
        {"a null step block", with(QStringLiteral("nativeStep"), QJsonValue::Null)},
        {"step schema 2", withStep(QStringLiteral("schemaVersion"), 2)},
        {"another argument", withStep(QStringLiteral("argument"), QStringLiteral("--quorvantis-step-v2"))},
        {"another request argument", withStep(QStringLiteral("requestArgument"), QStringLiteral("--request"))},
        {"another output suffix", withStep(QStringLiteral("outputSuffix"), QStringLiteral(".json"))},
        {"non-final minimum 483,840", withStep(QStringLiteral("nonFinalMinimumSamples16k"), 483840)},
        {"non-final maximum 496,160", withStep(QStringLiteral("nonFinalMaximumSamples16k"), 496160)},
        {"final maximum 960,000", withStep(QStringLiteral("finalMaximumSamples16k"), 960000)},
        {"511 prompt tokens", withStep(QStringLiteral("maximumPromptTokens"), 511)},
        {"512 prompt tokens as text", withStep(QStringLiteral("maximumPromptTokens"), QStringLiteral("512"))},
        {"a step block without its argument", withStep(QStringLiteral("argument"), QJsonValue::Undefined)},
    };
    // The configuration is made once; the capability reads runtime.json when a capture starts.
    const LocalWhisperConfiguration configuration = configured(executable);
    const auto advertisedNow = [&configuration] { return LocalWhisperStepCapability::advertisedHelperHash(configuration); };
    for (const auto &row : rows) {
        // Overwrites the manifest beside the recognizer while the configuration stays the same, so
        // each answer must come from the file as it is now.
        included_runtime::writeRuntimeManifest(QFileInfo(executable).path(), row.manifest);
        EXPECT_EQ(advertisedNow(), std::nullopt) << row.name;
    }

    // The object is cut off after a comma, so it cannot be parsed even though the schema number in
    // it is not one of the refused ones.
    write(runtimeManifest(), "{\"schemaVersion\": 2,");
    EXPECT_EQ(advertisedNow(), std::nullopt) << "not JSON";
    // 65,537 is 64 times 1,024 plus 1, the first size over the limit.
    writeSparse(runtimeManifest(), 65537);
    EXPECT_EQ(advertisedNow(), std::nullopt) << "over 64 KiB";
    QFile::remove(runtimeManifest());
    EXPECT_EQ(advertisedNow(), std::nullopt) << "missing";
    // A correct manifest is placed elsewhere and linked to, so its content gives no reason for the
    // refusal.
    included_runtime::writeRuntimeManifest(home.path(), correct);
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("runtime.json")), runtimeManifest()));
    EXPECT_EQ(advertisedNow(), std::nullopt) << "a link";
    // The link has to go first; writing through it would only change the copy in the home folder
    // and leave a link in place.
    QFile::remove(runtimeManifest());
    included_runtime::writeRuntimeManifest(QFileInfo(executable).path(), correct);
    // The unchanged configuration advertises again, so an earlier refusal is not remembered and
    // the refusals above were due to the manifest.
    EXPECT_EQ(advertisedNow(), correct.value(QStringLiteral("sha256")).toString()) << "restored";
}

} // namespace
