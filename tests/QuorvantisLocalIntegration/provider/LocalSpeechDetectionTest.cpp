// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisLocalIntegration/provider/LocalSpeechDetection.h>

#include <tests/QuorvantisLocalIntegration/runtime/RuntimeFiles.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace runtime_files;
using namespace included_runtime;

enum class Result { model, noModel, rejected };

const QString kSpeechGate = QLatin1String(kSpeechGateVariant);
const QString kNativeStep = QLatin1String(kNativeStepVariant);

// The members are public because the free functions and lambdas below reach them from outside the
// class; a TEST_F body alone could have used protected ones.
class LocalSpeechDetectionTest : public testing::Test {
public:
    QString resources() const { return home.filePath(QStringLiteral("share")); }
    QString helpers() const { return resources() + QStringLiteral("/Helpers"); }
    QString executable() const { return helpers() + QStringLiteral("/whisper-cli"); }
    QString runtimeManifest() const { return helpers() + QStringLiteral("/runtime.json"); }

    // A fresh, complete speech-gate build.
    void reinstall()
    {
        // The whole folder goes, not just the known files: link() leaves a ".real" copy behind,
        // and QFile::rename() refuses an existing target, so a leftover would break the next row
        // that links the same file.
        QDir(helpers()).removeRecursively();
        detector = installSpeechGate(resources());
        asset = {.schemaVersion = 1, .fileName = detector.fileName, .byteCount = detector.byteCount, .sha256 = detector.sha256};
    }

    // Text that does not parse gives an empty object here, so a change that edits the manifest
    // through this needs the intact one that reinstall() leaves.
    QJsonObject manifest() const { return QJsonDocument::fromJson(readAll(runtimeManifest())).object(); }

    // Replaces `path` by a link to a copy of it.
    void link(const QString &path) const
    {
        // The rename has to come first, since a link cannot be made where a file still stands. The
        // bytes reached through the path stay the same, so a rejection is due to the link alone.
        ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".real")));
        ASSERT_TRUE(QFile::link(path + QStringLiteral(".real"), path));
    }

    Result result(const std::optional<QString> &variant)
    {
        // Only LocalTranscriptionError counts as a rejection; an exception of another type leaves
        // this method and fails the test.
        try {
            const std::optional<QUrl> model = LocalSpeechDetection::model(QUrl::fromLocalFile(executable()), variant, asset);
            if (!model)
                return Result::noModel;
            // A wrong path fails the row without ending it, so the result is still returned and
            // compared.
            EXPECT_EQ(model->toLocalFile(), detector.path);
            return Result::model;
        } catch (const LocalTranscriptionError &error) {
            EXPECT_EQ(error.errorCase(), LocalTranscriptionError::Case::speechDetection);
            // The same wording is expected for every rejected row, whatever was damaged: the user
            // is told to reinstall, not which check failed.
            EXPECT_EQ(error.description(), QStringLiteral("The included speech detector is missing or damaged. "
                                                          "Reinstall Quorvantis to restore it."));
            return Result::rejected;
        }
    }

    struct Case {
        const char *name;
        std::optional<QString> variant;
        // Runs after reinstall(), so it always starts from a complete build and has to make just
        // the one change its row is named for.
        std::function<void(LocalSpeechDetectionTest &)> change;
        Result expected;
    };

    void check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // The order matters: without a new build before each change, the damage of earlier
            // rows would add up and a rejection would no longer prove anything about its own row.
            reinstall();
            c.change(*this);
            EXPECT_EQ(result(c.variant), c.expected);
        }
    }

    TemporaryHome home;
    Detector detector;
    LocalSpeechDetection::Asset asset;
};

void removeRuntimeManifest(LocalSpeechDetectionTest &t) { QFile::remove(t.runtimeManifest()); }
void emptyRuntimeManifest(LocalSpeechDetectionTest &t) { write(t.runtimeManifest(), {}); }
// The closing brace is left out, so the file has content but does not parse, unlike the empty one
// above.
void brokenRuntimeManifest(LocalSpeechDetectionTest &t) { write(t.runtimeManifest(), "{\"schemaVersion\": 2"); }
void linkedRuntimeManifest(LocalSpeechDetectionTest &t) { t.link(t.runtimeManifest()); }

// The manifest padded with trailing spaces to `bytes`.
void paddedRuntimeManifest(LocalSpeechDetectionTest &t, qsizetype bytes)
{
    // Spaces after the last brace are still valid JSON, so only the size changes. `bytes` must be
    // at least the length of the text: 65,536 gives a file at the accepted limit, 65,537 one byte
    // over it.
    const QByteArray text = QJsonDocument(t.manifest()).toJson();
    write(t.runtimeManifest(), text + QByteArray(bytes - text.size(), ' '));
}

// runtime.json with `key` (a path of keys) set to `value`.
std::function<void(LocalSpeechDetectionTest &)> manifestWith(const QStringList &key, const QJsonValue &value)
{
    // Both values are captured by copy, because the returned function is kept in a table row and
    // runs after this call has ended.
    return [key, value](LocalSpeechDetectionTest &t) {
        QJsonObject manifest = t.manifest();
        if (key.size() == 1) {
            manifest[key[0]] = value;
        } else {
            // toObject() returns a copy, so the edited block has to be stored back in the manifest
            // below. Only paths of one or two keys are handled.
            QJsonObject inner = manifest[key[0]].toObject();
            if (value.isUndefined())
                inner.remove(key[1]);
            else
                inner[key[1]] = value;
            manifest[key[0]] = inner;
        }
        writeRuntimeManifest(t.helpers(), manifest);
    };
}

// The model with `change` applied to its bytes.
std::function<void(LocalSpeechDetectionTest &)> modelChanged(std::function<void(QByteArray &)> change)
{
    // The model is read when the row runs, not when the table is built, so `change` works on the
    // bytes of the build just installed.
    return [change](LocalSpeechDetectionTest &t) {
        QByteArray bytes = readAll(t.detector.path);
        change(bytes);
        write(t.detector.path, bytes);
    };
}

// The recognizer replaced by `bytes`, the manifest naming their digest.
void recognizerWithRecordedDigest(LocalSpeechDetectionTest &t, const QByteArray &bytes)
{
    // With a matching digest on record, the bytes themselves are what is left to refuse, such as
    // an executable without the mark.
    install(t.resources(), bytes);
    writeRuntimeManifest(t.helpers(), speechGateManifest(bytes));
}

TEST_F(LocalSpeechDetectionTest, TheExpectedModelIsThePublishedOne)
{
    const LocalSpeechDetection::Asset expected = LocalSpeechDetection::Asset::expected();
    EXPECT_EQ(expected.schemaVersion, 1);
    EXPECT_EQ(expected.fileName, QStringLiteral("ggml-silero-v5.1.2.bin"));
    EXPECT_EQ(expected.byteCount, 885098);
    EXPECT_EQ(expected.sha256, QStringLiteral("29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf"));
}

TEST_F(LocalSpeechDetectionTest, TheSpeechGateBuildMustBeCompleteAndUntouched)
{
    const auto none = [](LocalSpeechDetectionTest &) {};
    // Each row departs from the complete build in one respect. The size limit is tested on both
    // sides, and the upper-case row holds the right digest, which shows that the comparison is
    // exact in letter case.
    check({
        {"the complete build", kSpeechGate, none, Result::model},
        {"a runtime.json of 65,536 bytes", kSpeechGate, [](auto &t) { paddedRuntimeManifest(t, 65536); }, Result::model},
        {"no runtime.json", kSpeechGate, removeRuntimeManifest, Result::rejected},
        {"an empty runtime.json", kSpeechGate, emptyRuntimeManifest, Result::rejected},
        {"a runtime.json of 65,537 bytes", kSpeechGate, [](auto &t) { paddedRuntimeManifest(t, 65537); }, Result::rejected},
        {"a linked runtime.json", kSpeechGate, linkedRuntimeManifest, Result::rejected},
        {"a runtime.json that is not JSON", kSpeechGate, brokenRuntimeManifest, Result::rejected},
        {"schemaVersion 1", kSpeechGate, manifestWith({"schemaVersion"}, 1), Result::rejected},
        {"schemaVersion as text", kSpeechGate, manifestWith({"schemaVersion"}, "2"), Result::rejected},
        {"speechGate.schemaVersion 2", kSpeechGate, manifestWith({"speechGate", "schemaVersion"}, 2), Result::rejected},
        {"another argument", kSpeechGate, manifestWith({"speechGate", "argument"}, "--vad-model"), Result::rejected},
        {"no argument", kSpeechGate, manifestWith({"speechGate", "argument"}, QJsonValue::Undefined), Result::rejected},
        {"another manifest name", kSpeechGate, manifestWith({"speechGate", "manifest"}, "vad.json"), Result::rejected},
        {"no speechGate block", kSpeechGate, manifestWith({"speechGate"}, QJsonValue::Null), Result::rejected},
        {"sha256 in upper case", kSpeechGate,
         [](auto &t) { manifestWith({"sha256"}, sha256Hex(standInBytes()).toUpper())(t); }, Result::rejected},
        {"another executable", kSpeechGate, [](auto &t) { install(t.resources(), standInBytes() + "\n"); },
         Result::rejected},
        {"an executable without the mark", kSpeechGate,
         [](auto &t) { recognizerWithRecordedDigest(t, withoutMark(standInBytes())); }, Result::rejected},
        {"the information naming the native-step build", kNativeStep, none, Result::rejected},
        {"another model named", kSpeechGate,
         [](auto &t) { writeDetector(t.helpers(), QStringLiteral("ggml-silero-v6.0.bin"), QByteArray(4096, 'w')); },
         Result::rejected},
        {"a model one byte longer", kSpeechGate, modelChanged([](QByteArray &b) { b.append('v'); }), Result::rejected},
        {"a model one byte shorter", kSpeechGate, modelChanged([](QByteArray &b) { b.chop(1); }), Result::rejected},
        {"a model with one byte changed", kSpeechGate, modelChanged([](QByteArray &b) { b[100] = 'w'; }),
         Result::rejected},
        {"a linked model", kSpeechGate, [](auto &t) { t.link(t.detector.path); }, Result::rejected},
        {"no model", kSpeechGate, [](auto &t) { QFile::remove(t.detector.path); }, Result::rejected},
    });
}

TEST_F(LocalSpeechDetectionTest, ARecognizerThatDoesNotClaimTheGateRunsWithout)
{
    const QJsonObject nativeStep{
        {QStringLiteral("schemaVersion"), 2},
        {QStringLiteral("source"), QJsonObject{{QStringLiteral("variant"), kNativeStep}}},
        {QStringLiteral("sha256"), sha256Hex(standInBytes())},
        {QStringLiteral("nativeStep"), QJsonObject{{QStringLiteral("schemaVersion"), 1}}}};
    const auto nativeStepManifest = [nativeStep](LocalSpeechDetectionTest &t) { writeRuntimeManifest(t.helpers(), nativeStep); };
    // The same damage that is rejected for the speech-gate variant gives no model here: a manifest
    // that cannot be read makes no claim, and the recognizer may run without speech detection.
    check({
        {"a chosen recognizer without runtime.json", std::nullopt, removeRuntimeManifest, Result::noModel},
        {"a chosen recognizer with a broken runtime.json", std::nullopt, brokenRuntimeManifest, Result::noModel},
        {"the native-step build without runtime.json", kNativeStep, removeRuntimeManifest, Result::noModel},
        {"the native-step build, an empty runtime.json", kNativeStep, emptyRuntimeManifest, Result::noModel},
        {"the native-step build, runtime.json too large", kNativeStep, [](auto &t) { paddedRuntimeManifest(t, 65537); },
         Result::noModel},
        {"the native-step build, a linked runtime.json", kNativeStep, linkedRuntimeManifest, Result::noModel},
        {"the native-step build, runtime.json not JSON", kNativeStep, brokenRuntimeManifest, Result::noModel},
        {"the native-step build with its own manifest", kNativeStep, nativeStepManifest, Result::noModel},
        {"a chosen recognizer whose manifest claims another build", std::nullopt, nativeStepManifest, Result::noModel},
    });
}

TEST_F(LocalSpeechDetectionTest, AChosenRecognizerThatClaimsTheGateGoesThroughTheWholeProof)
{
    // Only the variant name changes and the speechGate block stays. The block alone counts as a
    // claim, so the mismatch ends in a rejection and not in running without the gate.
    const auto gateBlockOnly = [](LocalSpeechDetectionTest &t) {
        manifestWith({"source", "variant"}, QStringLiteral("custom-build"))(t);
    };
    // No variant is passed in these rows, so the claim can come only from runtime.json; from there
    // on the mark and the model's bytes are checked as for the included build.
    check({
        {"a complete speech-gate build", std::nullopt, [](auto &) {}, Result::model},
        {"a model with one byte changed", std::nullopt, modelChanged([](QByteArray &b) { b[0] = 'w'; }),
         Result::rejected},
        {"an executable without the mark", std::nullopt,
         [](auto &t) { recognizerWithRecordedDigest(t, withoutMark(standInBytes())); }, Result::rejected},
        {"a speechGate block under another variant name", std::nullopt, gateBlockOnly, Result::rejected},
    });
}

} // namespace
