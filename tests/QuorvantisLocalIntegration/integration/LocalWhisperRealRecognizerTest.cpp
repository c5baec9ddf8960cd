// SPDX-License-Identifier: GPL-3.0-or-later
// The application's local transcription with a real whisper-cli, built from its published sources
// (tests/real-recognizer), and a model of random weights that always says one word: the provider
// made from the preferences, its session's command line, the real sandbox launcher in each mode a
// kernel may leave it, the transcript file the recognizer writes and its reading.
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/RandomWhisperModel.h>
#include <tests/support/RealWhisperCli.h>
#include <tests/support/SandboxKernel.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace local_session;
using namespace run_outcome;

const QString kRealRecognizerCaptureID = QStringLiteral("7C1E5A90-3B2F-4D84-9E61-0A5B8C2D4F17");
const QString kTranscript = QString::fromLatin1(random_whisper_model::kTranscript);

class LocalWhisperRealRecognizer : public testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<QString> built = real_whisper_cli::executable();
        ASSERT_TRUE(built) << "the real whisper-cli is missing (see above)";
        recognizer = *built;
        random_whisper_model::write(home.filePath(QStringLiteral("model.bin")));
        // One second of the capture as the engine writes it, 24 kHz mono.
        stand_in::writeWav(home.filePath(QStringLiteral("capture.wav")), 24000, 24000);
    }

    QString stateDirectory() const { return home.filePath(QStringLiteral("state")); }

    // One capture in `language`, transcribed the way the application does it when the user has
    // chosen this recognizer and model, with the launcher at `launcher`.
    Finished transcribe(const QString &launcher, const QString &language)
    {
        ProductPreferences preferences;
        preferences.localExecutablePath = recognizer;
        preferences.localModelPath = home.filePath(QStringLiteral("model.bin"));
        LocalWhisperProvider provider = LocalWhisperProvider::from(preferences,
            { .launcher = std::make_shared<PosixSpawnSandboxLauncher>(launcher),
                .scheduler = scheduler,
                .runtime = {},
                .stateDirectory = stateDirectory() });
        // A language the recognizer does not know is refused here, before any run.
        std::shared_ptr<RecordingTranscriptionSession> session;
        const Outcome made = outcomeOf(
            [&] { session = provider.makeSession({ .captureID = kRealRecognizerCaptureID, .language = language }, {}); });
        if (!session)
            return { .result = std::nullopt, .outcome = made };
        session->inputEnded();
        SharedTask<RecordingProviderResult> task = startFinish(*session,
            { .captureID = kRealRecognizerCaptureID,
                .audioURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("capture.wav"))),
                .duration = 1s,
                .language = language });
        EXPECT_TRUE(runUntil(
            [&] {
                scheduler.runPending();
                return task.isFinished();
            },
            60s));
        return settle(task);
    }

    TemporaryHome home;
    FakeScheduler scheduler;
    QString recognizer;
};

// One launcher build, as a kernel offering both walls would run it.
struct Mode {
    const char *name;
    friend void PrintTo(const Mode &row, std::ostream *out) { *out << row.name; }
    QString launcher;
    bool namespaces;
    bool landlock;
};

const Mode kModes[] = {
    { "installed", stand_in::launcher(), true, true },
    // The real launcher on a kernel that refuses the user a user namespace, on one that offers no
    // Landlock, and on one whose Landlock stops at ABI 2 (Debian 12's), with user namespaces and
    // without.
    { "noNamespaces", stand_in::testLauncher(QStringLiteral("no-namespaces")), false, true },
    { "noLandlock", stand_in::testLauncher(QStringLiteral("no-landlock")), true, false },
    { "landlockAbi2", stand_in::testLauncher(QStringLiteral("landlock-abi-2")), true, true },
    { "noNamespacesLandlockAbi2", stand_in::testLauncher(QStringLiteral("no-namespaces-landlock-abi-2")), false, true },
    // The real launcher on a kernel that lets the user make a user namespace but refuses its id
    // maps: it goes on as without user namespaces.
    { "idMapsRefused", stand_in::testLauncher(QStringLiteral("id-maps-refused")), false, true },
};

class EveryMode : public LocalWhisperRealRecognizer, public testing::WithParamInterface<Mode> {
protected:
    void SetUp() override
    {
        if (GetParam().namespaces && !sandbox_kernel::userNamespacesAllowed())
            GTEST_SKIP() << "the kernel refuses this user a user namespace";
        if (GetParam().landlock && sandbox_kernel::landlockAbi() == 0)
            GTEST_SKIP() << "the kernel offers no Landlock";
        LocalWhisperRealRecognizer::SetUp();
    }
};

TEST_P(EveryMode, TranscribesAndLeavesNoRunFolder)
{
    const Finished finished = transcribe(GetParam().launcher, QStringLiteral(" en-US "));
    EXPECT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result, (RecordingProviderResult { .rawText = kTranscript, .processedText = std::nullopt }));
    EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(RealRecognizer, EveryMode, testing::ValuesIn(kModes),
    [](const auto &info) { return std::string(info.param.name); });

// The recognizer refuses a language with a region ("pt_br") and exits 0 without a transcript, so
// the application gives it the language alone; a language it does not know at all is refused by
// name before it runs.
TEST_F(LocalWhisperRealRecognizer, EveryFormOfALanguageIsTranscribed)
{
    const std::vector<std::pair<QString, Outcome>> rows = {
        { QStringLiteral("pt_BR"), kSuccess },
        { QStringLiteral("pt-BR"), kSuccess },
        { QStringLiteral("De"), kSuccess },
        { QString(), kSuccess },
        { QStringLiteral("xx-YY"), failure(LocalTranscriptionError::unknownLanguage(QStringLiteral("xx-YY"))) },
    };
    for (const auto &[language, outcome] : rows) {
        const Finished finished = transcribe(stand_in::launcher(), language);
        EXPECT_EQ(finished.outcome, outcome) << language.toStdString();
        if (outcome == kSuccess) {
            EXPECT_EQ(finished.result ? finished.result->rawText : QString(), kTranscript) << language.toStdString();
        }
    }
}

// A model cut short keeps its header, and the recognizer either refuses it or loads what is there
// and transcribes nothing: either way the model is named as the cause, not the recording.
TEST_F(LocalWhisperRealRecognizer, AModelCutShortIsNamedAsTheCause)
{
    QFile model(home.filePath(QStringLiteral("model.bin")));
    const qint64 whole = model.size();
    // In the mel filters, in the vocabulary, in the tensors.
    for (const qint64 kept : { qint64(4096), qint64(300000), whole / 2 }) {
        random_whisper_model::write(model.fileName());
        ASSERT_TRUE(model.resize(kept));
        const Finished finished = transcribe(stand_in::launcher(), QStringLiteral("en"));
        EXPECT_EQ(finished.outcome, failure(Case::model)) << kept << " of " << whole << " bytes";
    }
    // The control: the whole model transcribes.
    random_whisper_model::write(model.fileName());
    EXPECT_EQ(transcribe(stand_in::launcher(), QStringLiteral("en")).outcome, kSuccess);
}

} // namespace
