// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/cleanup/OllamaCleanupError.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/support/FakeSandboxedProcessLauncher.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace local_session;
using Case = LocalTranscriptionError::Case;

// Follows the user's preferences into a LocalWhisperProvider, its configuration, its sessions and
// the recognizer's command line. The fixture writes an executable and two small models to a
// temporary home and passes in a fake launcher and scheduler, so a test can show that no process
// was started. from() makes its checks during the call and throws, while preparing() throws for
// some faults and leaves those that need a file to a verdict. Notices from both gather in one
// list, which shows when a session was announced and when a refusal came first.
const QString kNoModel = QStringLiteral(
    "Choose a complete whisper.cpp GGML model (.bin) in Settings. GGUF and PyTorch models are not supported.");

using included_runtime::FixedBundle;


class LocalWhisperProviderTest : public testing::Test {
protected:
    // The two models differ in vocabulary size, 51,864 entries for the English-only one and 51,865
    // for the multilingual one, which is what the provider tells them apart by.
    void SetUp() override
    {
        writeExecutable(home.filePath(QStringLiteral("whisper-cli")));
        writeModel(home.filePath(QStringLiteral("english.bin")), kEnglishOnly);
        writeModel(home.filePath(QStringLiteral("multilingual.bin")), kMultilingual);
    }

    // The fixture never creates this folder, so a test can check that it is still absent and
    // thereby that building a provider writes nothing there.
    QString stateDirectory() const { return home.filePath(QStringLiteral("state")); }

    // The defaults describe a usable setup, so a test changes only the field it is about.
    ProductPreferences preferences(const QString &model = QStringLiteral("multilingual.bin")) const
    {
        ProductPreferences preferences;
        preferences.localExecutablePath = home.filePath(QStringLiteral("whisper-cli"));
        preferences.localModelPath = home.filePath(model);
        return preferences;
    }

    LocalWhisperProvider::Services services()
    {
        // The timing function reads the member each time it is called. It holds `this`, as the
        // notice callback below does, so a provider must not outlive the fixture.
        return {.launcher = launcher,
                .scheduler = scheduler,
                .runtime = {.bundle = bundle},
                .stateDirectory = stateDirectory(),
                .timing = [this] { return timing; }};
    }

    LocalWhisperProvider provider(const ProductPreferences &preferences)
    {
        return LocalWhisperProvider::from(preferences, services(), [this](const QString &notice) { notices << notice; });
    }

    // What from() ended with: the model's language support, or the description of its error.
    QString build(const ProductPreferences &preferences)
    {
        // Success and failure both become text, so one table column can hold either. Catching
        // UserFacingError covers the transcription errors and the Ollama ones alike.
        try {
            return provider(preferences).configuration().modelLanguageSupport == LocalModelLanguageSupport::englishOnly
                ? QStringLiteral("englishOnly")
                : QStringLiteral("multilingual");
        } catch (const UserFacingError &error) {
            return error.description();
        }
    }

    TemporaryHome home;
    FakeScheduler scheduler;
    // Shared with the provider, so a test can still read the launcher's record after handing it
    // over.
    std::shared_ptr<FakeSandboxedProcessLauncher> launcher = std::make_shared<FakeSandboxedProcessLauncher>();
    std::shared_ptr<FixedBundle> bundle = std::make_shared<FixedBundle>();
    std::shared_ptr<LocalTimingTrace> timing;
    QStringList notices;
};

TEST_F(LocalWhisperProviderTest, BuildsTheConfigurationOfEveryCaptureFromThePreferences)
{
    // The preferences name the link and the configuration is expected to name its target, so a
    // later change of the link does not alter what this configuration runs.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("whisper-cli")), home.filePath(QStringLiteral("linked-cli"))));
    ProductPreferences chosen = preferences();
    chosen.localExecutablePath = home.filePath(QStringLiteral("linked-cli"));
    chosen.ollamaEnabled = true;
    chosen.ollamaBase = QStringLiteral("http://localhost:11434");
    chosen.ollamaModel = QStringLiteral("llama3.2:3b");

    const LocalWhisperConfiguration configuration = provider(chosen).configuration();
    // This local hides the fixture's `home` from here on, hence `this->home`. The canonical path
    // is needed because the temporary folder may itself be reached through a link, while the
    // configuration holds resolved paths.
    const QString home = QDir(this->home.path()).canonicalPath();
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(home + QStringLiteral("/whisper-cli")));
    EXPECT_EQ(configuration.modelURL, QUrl::fromLocalFile(home + QStringLiteral("/multilingual.bin")));
    EXPECT_EQ(configuration.modelLanguageSupport, LocalModelLanguageSupport::multilingual);
    // Unlike the two files, the working folder need not exist yet; it is only named here.
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(stateDirectory() + QStringLiteral("/local-runtime")));
    // The preferences above set neither threads, GPU nor timeout, so these three are the defaults.
    EXPECT_EQ(configuration.threads, 4);
    EXPECT_FALSE(configuration.useGPU);
    EXPECT_EQ(configuration.timeout, 600);
    EXPECT_FALSE(configuration.speechDetectionModelURL);
    ASSERT_TRUE(configuration.cleanup);
    EXPECT_EQ(configuration.cleanup->baseURL, QUrl(QStringLiteral("http://127.0.0.1:11434/api/")));
    EXPECT_EQ(configuration.cleanup->timeout, 45);
    EXPECT_FALSE(QFileInfo::exists(stateDirectory()));
}

TEST_F(LocalWhisperProviderTest, ChecksThePreferencesInOrder)
{
    const QString noExecutable = LocalTranscriptionError(Case::executable).description();
    // The wording is pinned once here, so the rows below can compare with the error's own
    // description.
    ASSERT_EQ(noExecutable, QStringLiteral("Choose an installed whisper.cpp whisper-cli executable in Settings."));
    const QString badOllama = OllamaCleanupError(OllamaCleanupError::Case::configuration).description();

    // Each of these files has one fault or sits on one limit: a byte short of 1,024, another magic
    // at 1,024 bytes, and vocabularies of 51,867 (refused) and 51,866 (the largest accepted here).
    writeModel(home.filePath(QStringLiteral("short.bin")), kMultilingual, 1023);
    writeModel(home.filePath(QStringLiteral("gguf.bin")), kMultilingual, 1024, "GGUF");
    writeModel(home.filePath(QStringLiteral("v51867.bin")), 51867);
    writeModel(home.filePath(QStringLiteral("v51866.bin")), 51866);
    // Opening the file for writing creates it without execute permission, which is all this row
    // needs.
    QFile plain(home.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A folder normally carries the execute bit, so a check of permissions alone would let it pass
    // for an executable.
    QDir(home.path()).mkdir(QStringLiteral("folder"));

    struct Row {
        const char *name;
        std::function<void(ProductPreferences &)> change;
        QString expected;
    };
    const QString multilingualModel = QStringLiteral("multilingual");
    const QString englishModel = QStringLiteral("englishOnly");
    // Rows with two faults fix the order of the checks. With both paths empty the executable is
    // reported, not the model; with a relative executable and a remote Ollama address, Ollama is
    // reported. The last rows walk the vocabulary from 51,864 to 51,866, across the step from
    // English-only to multilingual.
    const std::vector<Row> rows = {
        {"both paths empty", [](auto &p) { p.localExecutablePath.clear(); p.localModelPath.clear(); }, noExecutable},
        {"model path empty", [](auto &p) { p.localModelPath.clear(); }, LocalTranscriptionError(Case::model).description()},
        {"remote Ollama before the executable",
         [](auto &p) {
             p.localExecutablePath = QStringLiteral("relative/whisper-cli");
             p.ollamaEnabled = true;
             p.ollamaBase = QStringLiteral("http://example.com");
             p.ollamaModel = QStringLiteral("llama3.2:3b");
         },
         badOllama},
        {"relative executable", [](auto &p) { p.localExecutablePath = QStringLiteral("whisper-cli"); }, noExecutable},
        {"folder", [this](auto &p) { p.localExecutablePath = home.filePath(QStringLiteral("folder")); }, noExecutable},
        {"not executable", [this](auto &p) { p.localExecutablePath = home.filePath(QStringLiteral("plain")); }, noExecutable},
        {"missing executable", [this](auto &p) { p.localExecutablePath = home.filePath(QStringLiteral("none")); }, noExecutable},
        {"model of 1,023 bytes", [this](auto &p) { p.localModelPath = home.filePath(QStringLiteral("short.bin")); }, kNoModel},
        {"GGUF model", [this](auto &p) { p.localModelPath = home.filePath(QStringLiteral("gguf.bin")); }, kNoModel},
        {"vocabulary 51,867", [this](auto &p) { p.localModelPath = home.filePath(QStringLiteral("v51867.bin")); }, kNoModel},
        {"vocabulary 51,864", [this](auto &p) { p.localModelPath = home.filePath(QStringLiteral("english.bin")); }, englishModel},
        {"vocabulary 51,865", [](auto &) {}, multilingualModel},
        {"vocabulary 51,866", [this](auto &p) { p.localModelPath = home.filePath(QStringLiteral("v51866.bin")); }, multilingualModel},
    };
    for (const Row &row : rows) {
        // Every row starts from fresh preferences, so changes do not carry over.
        ProductPreferences chosen = preferences();
        row.change(chosen);
        EXPECT_EQ(build(chosen), row.expected) << row.name;
    }
    // Ties the literal text used in the rows to the error that carries it.
    EXPECT_EQ(LocalTranscriptionError(Case::model).description(), kNoModel);
    // This holds after the accepted rows too, not only after the refused ones.
    EXPECT_FALSE(QFileInfo::exists(stateDirectory()));
}

// The provider of a capture start refuses at once only what reads no file (a language the
// recognizer does not know included, so such a start never opens the microphone); the recognizer's
// and the model's checks answer through the verdict of the capture's session, made on a worker thread.
TEST_F(LocalWhisperProviderTest, AStartsProviderRefusesAtOnceOnlyWhatReadsNoFile)
{
    const QString noExecutable = LocalTranscriptionError(Case::executable).description();
    const QString badOllama = OllamaCleanupError(OllamaCleanupError::Case::configuration).description();
    writeModel(home.filePath(QStringLiteral("gguf.bin")), kMultilingual, 1024, "GGUF");
    // `atOnce` is the error preparing() throws and `verdict` the one that comes later; no row has
    // both, and the usable setup has neither.
    const struct {
        const char *name;
        std::function<void(ProductPreferences &)> change;
        std::optional<QString> atOnce;
        std::optional<QString> verdict;
    } rows[] = {
        {"no recognizer", [](auto &p) { p.localExecutablePath.clear(); }, noExecutable, std::nullopt},
        {"no model", [](auto &p) { p.localModelPath.clear(); }, kNoModel, std::nullopt},
        {"remote Ollama",
         [](auto &p) {
             p.ollamaEnabled = true;
             p.ollamaBase = QStringLiteral("http://example.com");
             p.ollamaModel = QStringLiteral("llama3.2:3b");
         },
         badOllama, std::nullopt},
        {"a language the recognizer does not know", [](auto &p) { p.language = QStringLiteral(" xx-YY "); },
         LocalTranscriptionError::unknownLanguage(QStringLiteral("xx-YY")).description(), std::nullopt},
        {"a missing recognizer", [this](auto &p) { p.localExecutablePath = home.filePath(QStringLiteral("none")); },
         std::nullopt, noExecutable},
        {"a GGUF model", [this](auto &p) { p.localModelPath = home.filePath(QStringLiteral("gguf.bin")); }, std::nullopt,
         kNoModel},
        {"a usable setup", [](auto &) {}, std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ProductPreferences chosen = preferences();
        row.change(chosen);
        std::shared_ptr<PreparingProvider> preparing;
        try {
            preparing = LocalWhisperProvider::preparing(chosen, services(), [this](const QString &notice) { notices << notice; });
        } catch (const UserFacingError &error) {
            // An empty `atOnce` never equals a description, so this also fails a row whose error
            // should have waited for the verdict.
            EXPECT_EQ(error.description(), row.atOnce);
            continue;
        }
        // Getting here means that preparing() did not throw, which is wrong for a row with an
        // immediate error.
        EXPECT_EQ(row.atOnce, std::nullopt);
        // The session is not used again, but the variable keeps it alive until the verdict has
        // been read.
        const std::shared_ptr<RecordingTranscriptionSession> session = preparing->makeSession(
            {.captureID = QStringLiteral("6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B"), .language = {}}, {});
        std::optional<QString> verdict;
        try {
            // A failed check comes out of this wait as an exception; with a usable setup the wait
            // just ends and `verdict` stays empty.
            waitFor(preparing->verdict()->future());
        } catch (const UserFacingError &error) {
            verdict = error.description();
        }
        EXPECT_EQ(verdict, row.verdict);
    }
    // Notices gather over all seven rows, so this fails if a refused start announces a
    // transcription besides the usable one.
    EXPECT_EQ(notices, QStringList{QStringLiteral("Transcribing on this computer.")});
}

TEST_F(LocalWhisperProviderTest, ChecksTheConfigurationsOwnLimits)
{
    // The "./" in the working folder is there on purpose: validation is expected to tidy the path,
    // so "state/./local-runtime" comes back as "state/local-runtime".
    const LocalWhisperConfiguration::Parameters valid{
        .executableURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("whisper-cli"))),
        .modelURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("english.bin"))),
        .workingDirectory = QUrl::fromLocalFile(home.filePath(QStringLiteral("state/./local-runtime"))),
    };
    EXPECT_EQ(LocalWhisperConfiguration::validated(valid, {}).workingDirectory,
              QUrl::fromLocalFile(home.filePath(QStringLiteral("state/local-runtime"))));
    // The values sit just outside the limits: 0 and 65 threads, 0 and 3600.5 seconds. NaN needs
    // its own row because every ordered comparison with it is false, so a plain test for too small
    // or too large would let it through.
    const std::vector<std::pair<const char *, std::function<void(LocalWhisperConfiguration::Parameters &)>>> refused = {
        {"relative folder", [](auto &p) { p.workingDirectory = QUrl(QStringLiteral("local-runtime")); }},
        {"no threads", [](auto &p) { p.threads = 0; }},
        {"65 threads", [](auto &p) { p.threads = 65; }},
        {"no time", [](auto &p) { p.timeout = 0; }},
        {"over an hour", [](auto &p) { p.timeout = 3600.5; }},
        {"not a number", [](auto &p) { p.timeout = std::nan(""); }},
    };
    for (const auto &[name, change] : refused) {
        // Each change works on its own copy, so every refusal has a single cause.
        LocalWhisperConfiguration::Parameters parameters = valid;
        change(parameters);
        // All of these come back as the audio case; there is no separate error for each limit.
        EXPECT_EQ(run_outcome::outcomeOf([&] { LocalWhisperConfiguration::validated(parameters, {}); }),
                  run_outcome::failure(Case::audio))
            << name;
    }
}

TEST_F(LocalWhisperProviderTest, TheIncludedRecognizerAloneReadsTheBuildsVariant)
{
    const QString resources = home.filePath(QStringLiteral("share"));
    ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/Helpers")));
    // The bundle's whisper-cli is a link to the one the preferences name, so the two paths differ
    // but lead to the same file. That is enough for the recognizer to count as the included one.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("whisper-cli")), resources + QStringLiteral("/Helpers/whisper-cli")));
    bundle->resources = resources;
    bundle->variant = QStringLiteral("encoder-reuse-native-step-v1");

    EXPECT_EQ(provider(preferences()).configuration().includedRuntimeVariant, bundle->variant);
    ProductPreferences own = preferences();
    writeExecutable(home.filePath(QStringLiteral("own-cli")));
    own.localExecutablePath = home.filePath(QStringLiteral("own-cli"));
    // The bundle still names a variant here, but the chosen executable is another file, so the
    // variant must not be applied to it.
    EXPECT_EQ(provider(own).configuration().includedRuntimeVariant, std::nullopt);
    // An included recognizer whose build names no variant ends up with none as well, the same
    // value as for a user's own executable.
    bundle->variant.reset();
    EXPECT_EQ(provider(preferences()).configuration().includedRuntimeVariant, std::nullopt);
}

TEST_F(LocalWhisperProviderTest, AnEnglishOnlyModelTakesEnglishOrAutoOnly)
{
    LocalWhisperProvider english = provider(preferences(QStringLiteral("english.bin")));
    // Accepted are an empty language, "auto", the English name, and the code with a region after
    // "-" or "_", in any of these letter cases and with white space around it.
    for (const QString &language : {QString(), QStringLiteral("auto"), QStringLiteral(" English "),
                                   QStringLiteral("en-GB"), QStringLiteral("EN_us"), QStringLiteral("en\n")})
        EXPECT_NO_THROW(english.configuration().validateLanguage(language)) << language.toStdString();

    const RecordingProviderSessionConfiguration french{.captureID = QStringLiteral("A"), .language = QStringLiteral("fr")};
    // The refusal comes before the notice, so the list is still empty on the next line and the
    // user is not told of a transcription that will not run.
    EXPECT_EQ(run_outcome::outcomeOf([&] { english.makeSession(french, {}); }), run_outcome::failure(Case::englishOnlyModel));
    EXPECT_TRUE(notices.isEmpty());

    const RecordingProviderSessionConfiguration auto_{.captureID = QStringLiteral("A"), .language = QStringLiteral("auto")};
    EXPECT_NE(english.makeSession(auto_, {}), nullptr);
    // The same French configuration passes with the multilingual model, so the refusal above was
    // due to the model and not to the language.
    EXPECT_NE(provider(preferences()).makeSession(french, {}), nullptr);
    // One notice for each session made, in order; the English-only model adds its own sentence in
    // front.
    EXPECT_EQ(notices, QStringList({QStringLiteral("English-only local model. Transcribing on this computer."),
                                    QStringLiteral("Transcribing on this computer.")}));
    // Making a session starts no process by itself.
    EXPECT_TRUE(launcher->record->started.empty());
}

// whisper-cli prints its usage and exits 0 without a transcript for a language it does not know:
// such a language is refused by name before any run, whatever the model.
TEST_F(LocalWhisperProviderTest, ALanguageTheRecognizerDoesNotKnowIsRefusedByName)
{
    const LocalWhisperProvider multilingual = provider(preferences());
    // Codes of two or three letters and full names are known, in more than one letter case, and a
    // region or script after the code does not get in the way.
    for (const QString &language : {QString(), QStringLiteral(" auto "), QStringLiteral("AUTO"), QStringLiteral("de"),
                                    QStringLiteral("De"), QStringLiteral("pt_BR"), QStringLiteral("zh-Hant-TW"),
                                    QStringLiteral("yue"), QStringLiteral("haw"), QStringLiteral("German"),
                                    QStringLiteral("haitian creole")})
        EXPECT_NO_THROW(multilingual.configuration().validateLanguage(language)) << language.toStdString();

    LocalWhisperProvider english = provider(preferences(QStringLiteral("english.bin")));
    // The first subtag decides: "xx_en" is refused although "en" follows, "-BR" has nothing before
    // the separator, and "e" is only the beginning of a known code.
    for (const QString &language :
         {QStringLiteral("xx-YY"), QStringLiteral(" klingon "), QStringLiteral("-BR"), QStringLiteral("e"), QStringLiteral("xx_en")}) {
        // The error quotes what the user typed without the white space around it, but keeps case
        // and region: " klingon " is named "klingon" and "xx-YY" stays whole.
        const QString named = language.trimmed();
        const auto refused = run_outcome::failure(LocalTranscriptionError::unknownLanguage(named));
        EXPECT_EQ(run_outcome::outcomeOf([&] { multilingual.configuration().validateLanguage(language); }), refused)
            << language.toStdString();
        // Before the English-only check: the language is what is wrong, not the model.
        EXPECT_EQ(run_outcome::outcomeOf([&] { english.configuration().validateLanguage(language); }), refused)
            << language.toStdString();
    }
    // makeSession() makes the same check, so the refusal does not depend on a caller having
    // validated the language first.
    const RecordingProviderSessionConfiguration unknown{.captureID = QStringLiteral("A"), .language = QStringLiteral("xx-YY")};
    EXPECT_EQ(run_outcome::outcomeOf([&] { english.makeSession(unknown, {}); }),
              run_outcome::failure(LocalTranscriptionError::unknownLanguage(QStringLiteral("xx-YY"))));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(launcher->record->started.empty());
}

TEST_F(LocalWhisperProviderTest, TheRecognizerArguments)
{
    const LocalWhisperConfiguration configuration = provider(preferences()).configuration();
    const QString model = configuration.modelURL.toLocalFile();
    // The whole list is compared, so the order of the options is fixed as well as their values.
    const auto expected = [&](const QString &language) {
        return QStringList{QStringLiteral("--model"),         model,
                           QStringLiteral("--file"),          QStringLiteral("/run/input.wav"),
                           QStringLiteral("--language"),      language,
                           QStringLiteral("--threads"),       QStringLiteral("4"),
                           QStringLiteral("--output-txt"),    QStringLiteral("--output-file"),
                           QStringLiteral("/run/transcript"), QStringLiteral("--no-timestamps"),
                           QStringLiteral("--no-prints"),     QStringLiteral("--no-gpu")};
    };
    // White space is trimmed first, and an empty rest becomes "auto". A tag with a separator is
    // cut at the first "-" or "_" and put in lower case, so "de-CH_x" gives "de" and "PT_br" gives
    // "pt". Without a separator the text keeps its case, as "De" does.
    const std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral(" en-US "), QStringLiteral("en")}, {QStringLiteral("EN_gb"), QStringLiteral("en")},
        {QString(), QStringLiteral("auto")},               {QStringLiteral(" \n"), QStringLiteral("auto")},
        {QStringLiteral("De"), QStringLiteral("De")},      {QStringLiteral("english"), QStringLiteral("english")},
        // Every language's region or script goes, as English's does.
        {QStringLiteral("pt-BR"), QStringLiteral("pt")},   {QStringLiteral(" pt_BR\n"), QStringLiteral("pt")},
        {QStringLiteral("PT_br"), QStringLiteral("pt")},   {QStringLiteral("zh-Hant-TW"), QStringLiteral("zh")},
        {QStringLiteral("de-CH_x"), QStringLiteral("de")}, {QStringLiteral("auto"), QStringLiteral("auto")},
        // No primary subtag: passed on for the recognizer to refuse.
        {QStringLiteral("-BR"), QStringLiteral("-BR")},
    };
    // arguments() does not validate: "-BR" goes through unchanged here, while validateLanguage()
    // refuses it.
    for (const auto &[language, passed] : rows)
        EXPECT_EQ(LocalWhisperSession::arguments(configuration, QStringLiteral("/run/input.wav"),
                                                 QStringLiteral("/run/transcript"), language),
                  expected(passed))
            << language.toStdString();

    // A copy with the optional settings switched on, so the options that depend on them can be
    // checked apart from the fixed ones.
    LocalWhisperConfiguration gated = configuration;
    gated.useGPU = true;
    gated.threads = 8;
    gated.speechDetectionModelURL = QUrl::fromLocalFile(QStringLiteral("/models/vad.bin"));
    const QStringList arguments = LocalWhisperSession::arguments(gated, QStringLiteral("/i.wav"), QStringLiteral("/t"), {});
    // Three pairs of option and value come before it (model, file and language), which puts
    // "--threads" at index 6.
    EXPECT_EQ(arguments.mid(6, 2), QStringList({QStringLiteral("--threads"), QStringLiteral("8")}));
    EXPECT_FALSE(arguments.contains(QStringLiteral("--no-gpu")));
    // The speech-gate option and its path come last, and only when the configuration has a
    // detection model; the list above, built without one, does not contain them.
    EXPECT_EQ(arguments.mid(arguments.size() - 2),
              QStringList({QStringLiteral("--speech-gate-model"), QStringLiteral("/models/vad.bin")}));
}

} // namespace
