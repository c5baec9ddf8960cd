// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionIdentity.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/QuorvantisLocalIntegration/RunOutcome.h>
#include <tests/QuorvantisLocalIntegration/runtime/RuntimeFiles.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

namespace {

using namespace run_outcome;
using namespace runtime_files;

// Checks what identifies a recognition: the fingerprints of its runtime files in a fixed order,
// the run settings, and a monitor that copies of an identity share. The fixture writes an
// executable, a model of several chunks and a detector file, and validates a configuration for the
// first two. The tests build identities from it, then change a file, a setting or the monitor and
// ask whether the identity still holds. Checks that throw on a chosen call show where a
// cancellation surfaces and where it only means no match.
struct IdentityStopped : std::exception {};

class LocalRecognitionIdentityTest : public testing::Test {
protected:
    void SetUp() override
    {
        local_session::writeExecutable(home.filePath(QStringLiteral("whisper-cli")));
        // Three chunks give the cancellation test a place to stop inside the model and not merely
        // between two files.
        local_session::writeModel(home.filePath(QStringLiteral("model.bin")), local_session::kMultilingual,
                                  3 * LocalRecognitionFile::kChunkBytes);
        // Written for each test but left out of the configuration, so a test has to opt in to the
        // detector.
        write(home.filePath(QStringLiteral("vad.bin")), "voice activity");
        configuration = LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("whisper-cli"))),
             .modelURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("model.bin"))),
             .workingDirectory = QUrl::fromLocalFile(home.filePath(QStringLiteral("local-runtime")))},
            {});
    }

    // Taken from the validated configuration, so the tests change the very file that the identity
    // covers.
    QString model() const { return configuration.modelURL.toLocalFile(); }

    TemporaryHome home;
    LocalWhisperConfiguration configuration;
};

// The order matters because other code can address a file by its index, as a later test does with
// the model at index 1. Without a detector the list has two entries and no empty third.
TEST_F(LocalRecognitionIdentityTest, HoldsTheExecutableTheModelAndTheDetectorInThatOrder)
{
    const LocalRecognitionIdentity plain = LocalRecognitionIdentity::build(configuration, QStringLiteral("en"), {});
    ASSERT_EQ(plain.files.size(), 2u);
    EXPECT_EQ(plain.files[0].url, configuration.executableURL);
    EXPECT_EQ(plain.files[1].url, configuration.modelURL);

    LocalWhisperConfiguration gated = configuration;
    gated.speechDetectionModelURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("vad.bin")));
    const LocalRecognitionIdentity withDetector = LocalRecognitionIdentity::build(gated, QStringLiteral("en"), {});
    ASSERT_EQ(withDetector.files.size(), 3u);
    EXPECT_EQ(withDetector.files[2].url, gated.speechDetectionModelURL);
    // An empty function is accepted as the check and means that nothing cancels.
    EXPECT_TRUE(withDetector.matchesContents({}));
}

TEST_F(LocalRecognitionIdentityTest, SettingsDifferWithEveryRunSettingButTheModelsLanguages)
{
    using Settings = LocalRecognitionIdentity::Settings;
    // The base needs a clean-up of its own, because several rows below change a single field
    // inside it.
    LocalWhisperConfiguration cleaned = configuration;
    cleaned.cleanup = OllamaCleanupConfiguration::validated(QStringLiteral("http://127.0.0.1:11434"),
                                                             QStringLiteral("llama3.2:3b"), 45);
    const Settings base(cleaned, QStringLiteral("en"));

    // The languages a model supports are left out of the comparison, so this configuration must
    // compare equal.
    LocalWhisperConfiguration english = cleaned;
    english.modelLanguageSupport = LocalModelLanguageSupport::englishOnly;
    EXPECT_EQ(Settings(english, QStringLiteral("en")), base);

    // Each row changes one setting to a value that has to differ from the base; a value equal to
    // the default would make the row fail. The detector's path need not exist, as settings are
    // compared and no file is opened for them.
    const std::vector<std::pair<const char *, std::function<void(LocalWhisperConfiguration &)>>> rows = {
        {"threads", [](auto &c) { c.threads = 8; }},
        {"GPU", [](auto &c) { c.useGPU = true; }},
        {"time-out", [](auto &c) { c.timeout = 601; }},
        {"detector", [](auto &c) { c.speechDetectionModelURL = QUrl::fromLocalFile(QStringLiteral("/vad.bin")); }},
        {"clean-up address", [](auto &c) { c.cleanup->baseURL = QUrl(QStringLiteral("http://127.0.0.1:11435/api/")); }},
        {"clean-up model", [](auto &c) { c.cleanup->model = QStringLiteral("qwen3:4b"); }},
        {"clean-up time-out", [](auto &c) { c.cleanup->timeout = 30; }},
        {"no clean-up", [](auto &c) { c.cleanup.reset(); }},
    };
    for (const auto &[name, change] : rows) {
        // A fresh copy for each row, so that a difference is owed to that row alone.
        LocalWhisperConfiguration changed = cleaned;
        change(changed);
        EXPECT_NE(Settings(changed, QStringLiteral("en")), base) << name;
    }
    // Language tags are compared in full, so a regional form is not taken for its base language.
    EXPECT_NE(Settings(cleaned, QStringLiteral("en-GB")), base);
}

TEST_F(LocalRecognitionIdentityTest, MatchesContentsUntilAFileIsReplacedEvenByACopy)
{
    const LocalRecognitionIdentity identity = LocalRecognitionIdentity::build(configuration, QStringLiteral("en"), {});
    // Reading the whole model must not disturb the identity. The size also confirms the three
    // chunks that the cancellation test counts on.
    EXPECT_EQ(readAll(model()).size(), 3 * LocalRecognitionFile::kChunkBytes);
    EXPECT_TRUE(identity.matchesContents({}));
    // Same bytes, new inode: the digest would still agree, yet the identity must no longer match.
    replaceWithCopy(model());
    EXPECT_FALSE(identity.files[1].unchanged());
    EXPECT_FALSE(identity.matchesContents({}));

    // Built anew because the first identity is spent. It takes the copied model as its baseline.
    const LocalRecognitionIdentity closed = LocalRecognitionIdentity::build(configuration, QStringLiteral("en"), {});
    const LocalRecognitionIdentity copy = closed;
    // Closes the monitor through the original, and the copy stops matching although no file has
    // changed.
    closed.monitor->close();
    EXPECT_FALSE(copy.matchesContents({}));
}

TEST_F(LocalRecognitionIdentityTest, CancellationStopsTheHashingWithTheChecksOwnError)
{
    int calls = 0;
    // The executable is one chunk; the model's second chunk is the third call.
    const auto stopInTheModel = [&] {
        if (++calls == 3)
            throw IdentityStopped();
    };
    // Building lets the exception of the check through, and the count of three shows that no
    // further chunk was begun.
    EXPECT_THROW(LocalRecognitionIdentity::build(configuration, QStringLiteral("en"), stopInTheModel), IdentityStopped);
    EXPECT_EQ(calls, 3);

    const LocalRecognitionIdentity identity = LocalRecognitionIdentity::build(configuration, QStringLiteral("en"), {});
    calls = 0;
    // The first call comes before any hashing, and an exception thrown there reaches the caller of
    // matchesContents().
    const auto stopAtTheFirstFile = [&] {
        if (++calls == 1)
            throw IdentityStopped();
    };
    EXPECT_THROW(identity.matchesContents(stopAtTheFirstFile), IdentityStopped);
    calls = 0;
    // The second call falls within the hashing of the first file. There the exception is turned
    // into a plain mismatch, so a caller cannot tell it from changed contents.
    const auto stopInsideTheHashing = [&] {
        if (++calls == 2)
            throw IdentityStopped();
    };
    EXPECT_FALSE(identity.matchesContents(stopInsideTheHashing));
    // A stopped comparison does not use up the identity: the same object matches again once
    // nothing interrupts it.
    EXPECT_TRUE(identity.matchesContents({}));
}

TEST_F(LocalRecognitionIdentityTest, NoIdentityOnAFileSystemThatIsNotLocal)
{
    // The files really lie in the temporary home; only the lookup passed in reports a network file
    // system, for whatever path it is asked about. Its answer alone must prevent the identity.
    EXPECT_EQ(outcomeOf([&] {
                  LocalRecognitionIdentity::build(configuration, QStringLiteral("en"), {},
                                                  [](const QString &) { return kNfsFileSystem; });
              }),
              failure(Case::audio));
}

} // namespace
