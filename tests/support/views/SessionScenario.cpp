// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionScenario.h"

#include <QuorvantisProduct/account/HostedAccountRestoreError.h>
#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QuorvantisLib/capture/CaptureWav.h>

#include <tests/support/EventLoop.h>
#include <tests/support/ReadyTask.h>

#include <QJsonArray>
#include <QPainter>
#include <QtMath>

#include <functional>

using Member = FakeSessionDriver::Member;

// Puts a product session into a named state by driving it as an app would: the constructor looks
// the name up in a table, builds the session over a fake driver, scheduler, clipboard and model
// transport, and runs that entry's steps. The steps call the session, answer for the driver with
// events, and wait in settle() until the effect shows, since much of the work finishes later.
// Tasks, players and audio files that must outlast a step are kept as members. Afterwards
// viewContext() hands the same fakes to views, and publishedState() reports what they did.
struct SessionScenario::Reach {
    QString state;
    // Run from the constructor once the session, driver and installer exist, so the steps may use
    // all of them. An exception thrown here leaves the constructor.
    std::function<void(SessionScenario &)> steps;
};

namespace {
// The name is found by the enumerator's number, so the list must keep the order of
// FakeSessionDriver::Member. A number past the end gives an empty name, and publishedState() would
// then count such calls under an empty key.
QString memberName(Member member)
{
    static const QStringList names {
        QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("resume"), QStringLiteral("stop"),
        QStringLiteral("discard"), QStringLiteral("refresh"), QStringLiteral("rename"),
        QStringLiteral("deleteRecording"), QStringLiteral("deletePasteReceipt"), QStringLiteral("clearPasteHistory"),
        QStringLiteral("playbackURL"), QStringLiteral("retryCaptureSaving"), QStringLiteral("retryTranscription"),
        QStringLiteral("retranscribe"), QStringLiteral("discardCaptureRecovery"),
        QStringLiteral("prepareForApplicationTermination"),
    };
    return names.value(int(member));
}

// The page's name by its number in the enumeration, with the recording's id in brackets where the
// page has one: a transcript page of recording-4 becomes "transcript(recording-4)", the Library
// just "library".
QString pageName(const ProductPage &page)
{
    static const QStringList names { QStringLiteral("recorder"), QStringLiteral("library"), QStringLiteral("history"),
                                     QStringLiteral("transcript"), QStringLiteral("settings"), QStringLiteral("help") };
    const QString name = names.value(int(page.value()));
    return page.recordingId().isEmpty() ? name : QStringLiteral("%1(%2)").arg(name, page.recordingId());
}

// The installer's state as a view test reads it: its case and the bytes received.
QJsonObject installState(const ModelInstallState &state)
{
    // In the order of ModelInstallState::Case, which indexes it; a case added there without a name
    // here would read as an empty string.
    static const QStringList cases { QStringLiteral("downloading"), QStringLiteral("verifying"), QStringLiteral("installed"),
                                     QStringLiteral("failed"), QStringLiteral("idle") };
    return { { QStringLiteral("state"), cases.value(int(state.stateCase())) }, { QStringLiteral("received"), state.received() } };
}

// An absent text becomes JSON null, so the key stays in the object and differs from a text that is
// present but empty.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}

// The constructor gives each session this model path before its steps run, so a state without a
// model has to clear or replace it.
const QString kModelPath = QStringLiteral("/models/ggml-base.en.bin");
// A fixed day in UTC: library dates derived from it do not change with the day or the time zone a
// test runs in.
const QDateTime kLastDay(QDate(2025, 1, 31), QTime(0, 0), Qt::UTC);

const QStringList kTitles {
    QStringLiteral("Standup notes"), QStringLiteral("Design review"), QStringLiteral("Reply to Jordan"),
    QStringLiteral("Grocery list"), QStringLiteral("Release checklist"), QStringLiteral("Interview follow-up"),
    QStringLiteral("Weekly summary"), QStringLiteral("Bug report"), QStringLiteral("Ideas for the offsite"),
    QStringLiteral("Podcast outline"), QStringLiteral("Reading list"), QStringLiteral("Budget questions"),
};

// Recording n (1-based) of a Library of `count`: three a day on the days up to the last, the third
// one's transcription failed.
RecordingItem libraryRecording(int n, int count)
{
    // Integer division groups the recordings in threes and subtracts the last group's number, so
    // the newest recording falls on kLastDay. Of 12, recording 12 gives 3 - 3 = 0, 31 January, and
    // recording 1 gives 0 - 3 = -3, 28 January.
    const int day = (n - 1) / 3 - (count - 1) / 3;
    // The three recordings of a day are made at 9:00, 11:00 and 13:00. Recording 5 of 12 has day 1
    // - 3 = -2 and remainder 1, which makes it 29 January, 11:00 UTC.
    const QDateTime made = kLastDay.addDays(day).addSecs(9 * 3600 + ((n - 1) % 3) * 2 * 3600);
    const QString id = QStringLiteral("recording-%1").arg(n);
    // startRetry() looks this recording up by its id "recording-3", so the number here and the id
    // there belong together.
    const bool failed = n == 3;
    // All values follow from n, so the same recording comes out the same in each run. The
    // segment's id is n padded to twelve digits, ending in 000000000004 for recording 4. Past the
    // twelve titles, value() gives an empty title instead of failing.
    return RecordingItem {
        .id = id,
        .title = kTitles.value(n - 1),
        .createdAt = ReferenceDate::fromDateTime(made),
        .duration = 12.0 * n,
        .segments = failed ? QList<TranscriptSegment> {}
                           : QList<TranscriptSegment> { { .id = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-%1}")
                                                                                  .arg(n, 12, 10, QLatin1Char('0'))),
                                                          .start = 0,
                                                          .text = QStringLiteral("Notes for %1.").arg(kTitles.value(n - 1)) } },
        .audioURL = QUrl::fromLocalFile(QStringLiteral("/recordings/%1.wav").arg(id)),
        .isSaved = true,
        .transcriptionState = failed ? RecordingTranscriptionState::failed : RecordingTranscriptionState::complete,
    };
}

// A receipt for recording n, made n minutes after 10:00 on kLastDay, so n = 2 gives 10:02. The id
// depends on n alone: two receipts made with the same n share it, and the caller has to change
// one, as openTranscript() does.
PasteReceipt pasteReceipt(int n, PasteDelivery delivery)
{
    return PasteReceipt::make({
        .id = QStringLiteral("paste-%1").arg(n),
        .recordingID = QStringLiteral("recording-%1").arg(n),
        .destination = QStringLiteral("Text Editor"),
        .text = QStringLiteral("Notes for %1.").arg(kTitles.value(n - 1)),
        .createdAt = ReferenceDate::fromDateTime(kLastDay.addSecs(10 * 3600 + n * 60)),
        .delivery = delivery,
    });
}

// A filled snapshot that differs between phases in the phase alone. Live text and levels are set
// for each phase, so a state that should lack them clears them afterwards, as "failed-no-speech"
// does with the text.
SessionSnapshot snapshotIn(RecordingPhase phase)
{
    SessionSnapshot snapshot;
    snapshot.phase = phase;
    snapshot.elapsed = 12.5;
    // Levels between 0.15 and 0.85 from a folded sine: index 0 gives 0.15, index 3 about 0.83.
    // Computed rather than random, so that captures of the same state match.
    for (int index = 0; index < 36; ++index)
        snapshot.levels.append(0.15 + 0.7 * qAbs(qSin(index * 0.45)));
    snapshot.liveText = QStringLiteral("Let's move the design review to Thursday afternoon");
    snapshot.liveTranscriptionState = LiveTranscriptionState::available();
    return snapshot;
}

// `seconds` of 24 kHz 16-bit mono audio that rises and falls like speech: words of a few hundred
// milliseconds between short pauses.
QByteArray speechLikePCM(double seconds)
{
    // The samples are raw, without a header: 12 seconds give 288,000 frames, or 576,000 bytes. The
    // rate, width and channel count are not carried along, so the writeWAV() call in
    // playWrittenAudio() has to name the same ones.
    QByteArray pcm;
    const int frames = int(seconds * 24000);
    for (int frame = 0; frame < frames; ++frame) {
        const double time = frame / 24000.0;
        // Where the product of the two sines is negative it is cut to 0; those stretches are the
        // pauses, in which the envelope stays at its floor of 0.08.
        const double words = qMax(0.0, qSin(time * 7.3) * qSin(time * 1.1 + 0.4));
        // At most 0.08 + 0.85 = 0.93, so the largest sample is about 30,470 and fits in 16 bits.
        // Raising either factor so that the sum passes 1 would overflow the conversion to qint16
        // below.
        const double envelope = 0.08 + 0.85 * words * (0.6 + 0.4 * qSin(time * 0.37));
        appendUInt16LE(pcm, quint16(qint16(qRound(envelope * qSin(time * 2 * M_PI * 180) * 32767))));
    }
    return pcm;
}

// Turns a future into the task type the session's loaders return. The future is taken by value so
// that it lives in the coroutine while it waits; the task ends when the future has its account.
QCoro::Task<ProductAccount> awaitAccount(QFuture<ProductAccount> future)
{
    const SharedTask<ProductAccount> loaded(future);
    ProductAccount account = co_await loaded;
    co_return account;
}

QCoro::Task<void> accountPageOpened()
{
    // This statement makes the function a coroutine, so calling it yields a task that is already
    // done; without it the function would have to build and return a task itself.
    co_return;
}

// A paid plan with 42 of its 100 minutes left.
QCoro::Task<ProductAccountUsage> paidUsage(QString, QString)
{
    // The parts have to add up: 6,000,000 ms are 100 minutes, 3,480,000 used are 58, and 2,520,000
    // remaining are 42.
    co_return ProductAccountUsage {
        .planName = QStringLiteral("Pro"),
        .source = QStringLiteral("paid"),
        .allowanceMs = 6'000'000,
        .usedMs = 3'480'000,
        .remainingMs = 2'520'000,
    };
}

// Takes the catalog by value, so the coroutine owns its copy and a temporary from the caller is no
// danger to it.
QCoro::Task<HostedProviderCatalog> loadedCatalog(HostedProviderCatalog catalog)
{
    co_return catalog;
}

QCoro::Task<HostedProviderCatalog> unreachableCatalog()
{
    // The co_return below is not reached, but it makes this a coroutine. The exception is
    // therefore kept in the task and raised where the task is awaited, as a failed request would
    // be, instead of being thrown at the call.
    throw std::runtime_error("the service is unreachable");
    co_return HostedProviderCatalog {};
}

QCoro::Task<ProductAccount> unreachableService()
{
    // As in unreachableCatalog(), the error travels in the task. reachRetryAvailable() depends on
    // this kind of error to bring the session to the state that offers a retry.
    throw HostedAccountRestoreError::connectionUnavailable();
    co_return ProductAccount {};
}
}

SessionScenario::UnknownState::UnknownState(const QString &state)
    : std::invalid_argument("no session scenario is named \"" + state.toStdString() + "\"")
{
}

// Each entry pairs a state's name with its steps. The lambdas capture nothing and get their
// scenario as an argument, so one table serves all scenarios; inside a member function they also
// have the class's own access. The lookup takes the first entry with a matching name, so a second
// one of the same name would not be reached.
const QList<SessionScenario::Reach> &SessionScenario::table()
{
    using Scenario = SessionScenario;
    static const QList<Reach> reaches {
        { QStringLiteral("ready"), [](Scenario &scenario) { scenario.signIn(); } },
        { QStringLiteral("ready-without-account"), [](Scenario &) {} },
        { QStringLiteral("local-without-model"),
          [](Scenario &scenario) {
              scenario.signIn();
              // The preferences are copied, changed and handed back whole, which keeps the other
              // values as they were. The path cleared here is the one the constructor set.
              ProductPreferences preferences = scenario.session().preferences();
              preferences.localModelPath.clear();
              scenario.session().setPreferences(preferences);
          } },
        { QStringLiteral("recording"), [](Scenario &scenario) { scenario.startRecording(); } },
        { QStringLiteral("paused"),
          [](Scenario &scenario) {
              scenario.startRecording();
              scenario.session().pauseResume();
              // Waits for the pause to reach the driver, so that the paused snapshot sent next
              // answers a request that has been made.
              scenario.settle([&] { return scenario.driver().callsOf(Member::pause).size() == 1; });
              scenario.driver().sendEvent(DriverEvent::snapshot(snapshotIn(RecordingPhase::paused)));
          } },
        { QStringLiteral("finalizing"),
          [](Scenario &scenario) {
              scenario.startRecording();
              scenario.session().stop();
              scenario.settle([&] { return scenario.driver().callsOf(Member::stop).size() == 1; });
              scenario.driver().sendEvent(DriverEvent::snapshot(snapshotIn(RecordingPhase::finalizing)));
          } },
        { QStringLiteral("failed-no-speech"),
          [](Scenario &scenario) {
              scenario.startRecording();
              scenario.session().stop();
              scenario.settle([&] { return scenario.driver().callsOf(Member::stop).size() == 1; });
              // snapshotIn() fills in live text and an available transcription; both are replaced
              // here, since a recording without speech has no text to show.
              SessionSnapshot failed = snapshotIn(RecordingPhase::failed);
              failed.liveText.clear();
              failed.liveTranscriptionState = LiveTranscriptionState::noSpeech();
              failed.statusDetail = QStringLiteral("No speech was detected. Try speaking closer to the microphone.");
              scenario.driver().sendEvent(DriverEvent::snapshot(failed));
          } },
        { QStringLiteral("unresolved-capture"),
          [](Scenario &scenario) {
              scenario.startRecording();
              scenario.session().stop();
              scenario.settle([&] { return scenario.driver().callsOf(Member::stop).size() == 1; });
              // Set before the event, so that the flag is already up when the session handles the
              // failure and asks about the capture.
              scenario.driver().unresolvedCapture = true;
              // A bare snapshot instead of snapshotIn(): apart from the phase its fields keep
              // their defaults, with no status detail or live text.
              scenario.driver().sendEvent(DriverEvent::snapshot(SessionSnapshot { .phase = RecordingPhase::failed }));
          } },
        { QStringLiteral("hosted-restoring"),
          [](Scenario &scenario) {
              ProductPreferences preferences = scenario.session().preferences();
              preferences.mode = TranscriptionMode::hosted;
              scenario.session().setPreferences(preferences);
              // The loader counts its call and then waits, so the restore stays in progress. The
              // call may return no task; when it returns one, the scenario keeps it.
              if (auto task = scenario.session().restoreHostedAccount(false, scenario.heldLoader(QStringLiteral("restore")),
                                                                      [](const ProductAccount &) {}))
                  scenario.m_tasks.append(*task);
              // Once the loader has been called the restore is under way. The count must be
              // exactly 1, so a second call before the check would leave this waiting until it
              // fails.
              scenario.settle([&] { return scenario.hookCalls().value(QStringLiteral("restore")) == 1; });
          } },
        { QStringLiteral("hosted-retry-available"), [](Scenario &scenario) { scenario.reachRetryAvailable(); } },
        { QStringLiteral("export-failed"),
          [](Scenario &scenario) {
              // Set so that the session has an account page to open. The hook opens nothing and
              // counts its calls, which publishedState() lists under "hooks".
              scenario.session().manageAccount = [&scenario] {
                  ++scenario.m_hookCalls[QStringLiteral("manageAccount")];
                  return accountPageOpened();
              };
              scenario.reachRetryAvailable();
              // Set after the restore has settled, so this message is the later of the two
              // changes.
              scenario.session().setErrorMessage(QStringLiteral("Export failed. Disk is full."));
          } },
        { QStringLiteral("signing-in"),
          [](Scenario &scenario) {
              scenario.startHeldSignIn(true);
          } },
        { QStringLiteral("signing-in-in-browser"),
          [](Scenario &scenario) {
              // The first sign-in has to be pending before the browser is opened. Both loaders
              // wait on the same pending account, so both stay open together.
              scenario.startHeldSignIn(true);
              if (auto task = scenario.session().openSignInBrowser())
                  scenario.m_tasks.append(*task);
              scenario.settle([&] { return scenario.hookCalls().value(QStringLiteral("signInInBrowser")) == 1; });
          } },
        { QStringLiteral("signing-in-without-browser"),
          [](Scenario &scenario) {
              scenario.startHeldSignIn(false);
          } },
        { QStringLiteral("library"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.addLibrary();
          } },
        // The Library, after a transcript was copied: the session's notice says so.
        { QStringLiteral("copied"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.addLibrary();
              // The first recording is the newest one, since addLibrary() sends them newest first.
              scenario.session().copy(scenario.session().recordings().first().title);
          } },
        { QStringLiteral("library-twelve"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.addLibrary(kLongLibraryRecordings);
          } },
        { QStringLiteral("paste-receipts"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.addLibrary();
              QList<PasteReceipt> receipts;
              int n = 0;
              // One receipt for each kind of delivery. n is raised before it is used, so the ids
              // begin at "paste-1" and match recordings from "recording-1" on.
              for (const PasteDelivery delivery : allPasteDeliveries())
                  receipts.append(pasteReceipt(++n, delivery));
              scenario.driver().sendEvent(DriverEvent::pasteHistory(receipts));
          } },
        { QStringLiteral("paste-history"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.addLibrary();
              scenario.addPasteHistory();
          } },
        { QStringLiteral("retry-running"), [](Scenario &scenario) { scenario.startRetry(true); } },
        { QStringLiteral("retry-cancelling"),
          [](Scenario &scenario) {
              // Set before the retry begins. A driver call that ended on cancellation would take
              // the session past the state wanted here; this one stays held, so the cancellation
              // remains in progress.
              scenario.driver().answer(Member::retryTranscription).honoursCancellation = false;
              scenario.startRetry(true);
              scenario.session().cancelTranscriptionRetry(*scenario.session().transcriptionRetry().operationId);
          } },
        { QStringLiteral("retry-completed"), [](Scenario &scenario) { scenario.startRetry(false); } },
        { QStringLiteral("retry-failed"),
          [](Scenario &scenario) {
              // startRetry() changes just `holds` of this same answer, so the error set here is
              // still in place when the retry runs.
              scenario.driver().answer(Member::retryTranscription).error =
                  std::make_exception_ptr(TranscriptionRetryError(TranscriptionRetryError::Kind::noSpeech));
              scenario.startRetry(false);
          } },
        { QStringLiteral("playback-loading"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.addLibrary();
              // The driver is told to hold before playback is asked for; otherwise the URL could
              // arrive at once and loading would be over before a view shows it.
              scenario.driver().answer(Member::playbackURL).holds = true;
              scenario.session().togglePlayback(scenario.session().recordings().first());
              scenario.settle([&] { return scenario.driver().heldCalls(Member::playbackURL) == 1; });
          } },
        { QStringLiteral("playback-playing"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.addLibrary();
              const RecordingItem &first = scenario.session().recordings().first();
              scenario.driver().answer(Member::playbackURL).playbackURL = *first.audioURL;
              // The duration is copied into the lambda, which the session keeps after this step
              // has ended. The players are stored in m_players, so the scenario shares ownership
              // of them with the session.
              scenario.session().makeAudioPlayer = [&scenario, duration = first.duration](const QUrl &) {
                  scenario.m_players.append(std::make_shared<FakeAudioPlayer>(duration));
                  return readyTask<std::shared_ptr<ProductAudioPlayer>>(scenario.m_players.last());
              };
              scenario.session().togglePlayback(first);
              scenario.settle([&] { return scenario.session().isPlaying(); });
          } },
        { QStringLiteral("playback-waveform"), [](Scenario &scenario) { scenario.playWrittenAudio(); } },
        { QStringLiteral("settings"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.addLibrary();
              scenario.session().openSettings(SettingsPage::general);
          } },
        { QStringLiteral("settings-appearance"),
          [](Scenario &scenario) {
              scenario.signIn();
              scenario.session().openSettings(SettingsPage::appearance);
          } },
        { QStringLiteral("auto-submit"), [](Scenario &scenario) { scenario.addAutoSubmitRules(kAutoSubmitRules); } },
        { QStringLiteral("auto-submit-64"),
          [](Scenario &scenario) { scenario.addAutoSubmitRules(int(AutoSubmitSettings::maximumApplications)); } },
        // Signed in with an account page to open; the usage loads when a view asks for it.
        { QStringLiteral("account-usage"),
          [](Scenario &scenario) {
              scenario.session().manageAccount = [&scenario] {
                  ++scenario.m_hookCalls[QStringLiteral("manageAccount")];
                  return accountPageOpened();
              };
              // The loader is in place before the sign-in, so whichever view asks first finds it.
              scenario.session().accountUsage().setLoader(&paidUsage);
              scenario.signIn();
          } },
        { QStringLiteral("local-model-selected"),
          [](Scenario &scenario) {
              const LocalModelDownload &fast = localModels().first();
              scenario.selectLocalModel(scenario.installedPath(fast), localModelBytes(fast));
          } },
        { QStringLiteral("local-model-damaged"),
          [](Scenario &scenario) {
              const LocalModelDownload &fast = localModels().first();
              // The same path as in "local-model-selected", but with just the first 1024 bytes of
              // the model's data.
              scenario.selectLocalModel(scenario.installedPath(fast), localModelBytes(fast).left(1024));
          } },
        { QStringLiteral("local-model-downloading"), [](Scenario &scenario) { scenario.startLocalModelDownload(); } },
        { QStringLiteral("local-model-failed"),
          [](Scenario &scenario) {
              // The error has to be in the transport before installLocalModel() starts the
              // download; the wait below ends when the installer itself reports the failure.
              scenario.modelTransport().error = std::make_exception_ptr(std::runtime_error("connection reset"));
              scenario.selectLocalModel(QString());
              scenario.session().installLocalModel(localModels().first());
              scenario.settle([&] {
                  return scenario.modelInstaller().state().stateCase() == ModelInstallState::Case::failed;
              });
          } },
        { QStringLiteral("local-model-custom-runtime"),
          [](Scenario &scenario) {
              scenario.selectLocalModel(QStringLiteral("/home/avery/models/ggml-large-v3.bin"));
              scenario.session().updatePreferences([](ProductPreferences &preferences) {
                  preferences.localExecutablePath = QStringLiteral("/opt/whisper/bin/whisper-cli");
              });
          } },
        { QStringLiteral("hosted-signed-out"),
          [](Scenario &scenario) {
              scenario.enterHosted([] { return loadedCatalog(hostedCatalog(true)); }, false);
          } },
        { QStringLiteral("hosted-loading"),
          [](Scenario &scenario) { scenario.enterHosted([&scenario] { return scenario.heldHostedLoad(); }); } },
        { QStringLiteral("hosted-loaded"),
          [](Scenario &scenario) { scenario.enterHosted([] { return loadedCatalog(hostedCatalog(true)); }); } },
        { QStringLiteral("hosted-loaded-fixed"),
          [](Scenario &scenario) { scenario.enterHosted([] { return loadedCatalog(hostedCatalog(false)); }); } },
        { QStringLiteral("hosted-unavailable"),
          [](Scenario &scenario) {
              scenario.enterHosted([] { return loadedCatalog(hostedCatalog(true)); });
              scenario.session().updatePreferences([](ProductPreferences &preferences) {
                  preferences.hostedProvider = QStringLiteral("retired");
              });
          } },
        { QStringLiteral("hosted-load-failed"),
          [](Scenario &scenario) { scenario.enterHosted(&unreachableCatalog); } },
        { QStringLiteral("transcript"), [](Scenario &scenario) { scenario.openTranscript(); } },
        // Recording while the transcript page of the newest recording is open.
        { QStringLiteral("transcript-recording"),
          [](Scenario &scenario) {
              // startRecording() also signs in, so there is no separate signIn(). The library is
              // added before the page is set, so that the page's recording exists; the highest
              // number is the newest recording.
              scenario.startRecording();
              scenario.addLibrary();
              scenario.session().setPage(ProductPage::transcriptOf(QStringLiteral("recording-%1").arg(kLibraryRecordings)));
          } },
    };
    return reaches;
}

// The names in table order, which are the ones the constructor accepts.
QStringList SessionScenario::states()
{
    QStringList names;
    for (const Reach &reach : table())
        names.append(reach.state);
    return names;
}

// Finds the steps, builds the fakes and the session, sets the defaults, then runs the steps. When
// it returns, the session is in the named state; if a step does not get there, settle() throws and
// no scenario comes into being.
SessionScenario::SessionScenario(const QString &state)
    : m_state(state)
{
    // Looked up before anything is built, so an unknown name fails at once. table() returns the
    // same static list each time, which is why iterators from separate calls may be compared.
    const auto found = std::find_if(table().begin(), table().end(), [&](const Reach &reach) { return reach.state == state; });
    if (found == table().end())
        throw UnknownState(state);
    // Started before the steps, since held loaders may hand out the future during them.
    m_pendingAccount->start();
    m_pendingCatalog->start();
    // Shared by the session and viewContext(), so a download begun through the session shows in
    // the views' installer too. Its files go to "Models" under m_models and its downloads through
    // m_modelTransport, where a state can plant an error.
    m_modelInstaller = std::make_shared<LocalModelInstaller>(m_models.filePath(QStringLiteral("Models")), m_modelTransport);
    m_session = std::make_unique<ProductSession>(ProductSession::Configuration {
        .driver = m_driver,
        .isPreview = true,
        .scheduler = &m_scheduler,
        .modelInstaller = m_modelInstaller,
        .clipboard = m_clipboard,
    });
    // Counted, with no sign-in started: a test sees from the count that the session asked for an
    // account.
    m_session->onRecordingAccountRequired = [this] { ++m_hookCalls[QStringLiteral("onRecordingAccountRequired")]; };
    ProductPreferences preferences = m_session->preferences();
    preferences.localModelPath = kModelPath;
    m_session->setPreferences(preferences);
    // Last, because the steps rely on the driver, the session and the model path set above, and
    // some of them change that path again.
    found->steps(*this);
    // What the last step set going runs to its first wait.
    settle([] { return true; });
}

// Lets the session's work go on until `reached` holds and tells whether it did. Returns false when
// runUntil() gives up; settle() turns that into an exception.
bool SessionScenario::advanceUntil(const std::function<bool()> &reached)
{
    const bool done = runUntil([&] {
        // Work waiting in the fake scheduler runs when told to, so each round does that first; a
        // condition that depends on it could otherwise stay false until the wait ends.
        m_scheduler.runPending();
        return reached();
    });
    // Also after the condition holds: events posted in the last round are delivered before the
    // caller goes on.
    deliverPostedEvents();
    return done;
}

// The wait used between steps. It throws rather than returning false, so that no later step or
// capture works on a half-reached state, and the message names the scenario.
void SessionScenario::settle(const std::function<bool()> &reached)
{
    if (!advanceUntil(reached))
        throw std::runtime_error("the session scenario \"" + m_state.toStdString() + "\" did not reach its state");
}

// A loader that has been called but does not finish until m_pendingAccount has a result. The name
// is copied into it, as the session keeps the loader longer than this call lasts.
ProductSession::AccountLoader SessionScenario::heldLoader(const QString &name)
{
    return [this, name] {
        // Counted before the wait, so that settle() can tell that the loader was reached. A name
        // seen for the first time starts from 0 and becomes 1.
        ++m_hookCalls[name];
        return awaitAccount(m_pendingAccount->future());
    };
}

// Sets the account directly, without going through authenticate(), so the "signIn" hook is not
// counted and nothing is pending.
void SessionScenario::signIn()
{
    m_session->setAccount(ProductAccount {
        .id = QStringLiteral("account-1"),
        .name = QStringLiteral("Avery Quinn"),
        .email = QStringLiteral("avery@example.com"),
        .isSignedIn = true,
    });
}

void SessionScenario::startHeldSignIn(bool offersBrowser)
{
    // The loaders are set before authenticate(), which uses them. Without the browser loader the
    // session has no sign-in in the browser to offer.
    m_session->signIn = heldLoader(QStringLiteral("signIn"));
    if (offersBrowser)
        m_session->signInInBrowser = heldLoader(QStringLiteral("signInInBrowser"));
    if (auto task = m_session->authenticate())
        m_tasks.append(*task);
    settle([this] { return hookCalls().value(QStringLiteral("signIn")) == 1; });
}

// Goes through a real failed restore instead of setting the state: in hosted mode the loader
// reports that the service cannot be reached, and the wait ends when the session offers a retry.
void SessionScenario::reachRetryAvailable()
{
    ProductPreferences preferences = m_session->preferences();
    preferences.mode = TranscriptionMode::hosted;
    m_session->setPreferences(preferences);
    if (auto task = m_session->restoreHostedAccount(false, &unreachableService, [](const ProductAccount &) {}))
        m_tasks.append(*task);
    settle([this] { return m_session->hostedAccountRestoration().value() == HostedAccountRestoration::retryAvailable; });
}

void SessionScenario::addLibrary(int count)
{
    QList<RecordingItem> recordings;
    // Counts down, so the list is newest first: for 3 recordings it holds recording-3,
    // recording-2, recording-1. Steps that take recordings().first() rely on this.
    for (int n = count; n >= 1; --n)
        recordings.append(libraryRecording(n, count));
    m_driver->sendEvent(DriverEvent::library(recordings));
    // Later steps read the session's recordings, so they must have arrived. The size is enough
    // here because the library was empty before; replacing a library of equal size needs a
    // comparison of the items, as in playWrittenAudio().
    settle([this, count] { return m_session->recordings().size() == count; });
}

void SessionScenario::addPasteHistory()
{
    // An application icon of its own: a rounded square in the accent blue with a white "E".
    QPixmap icon(64, 64);
    // A new pixmap's content is undefined, so the corners outside the rounded square have to be
    // cleared.
    icon.fill(Qt::transparent);
    {
        // In a block of its own, so that painting has ended before the pixmap is copied into the
        // icon.
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x2f, 0x6f, 0xde));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
        painter.setPen(Qt::white);
        QFont font;
        // In pixels rather than points, so the letter keeps its size in the 64-pixel icon whatever
        // the screen's resolution.
        font.setPixelSize(36);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(icon.rect(), Qt::AlignCenter, QStringLiteral("E"));
    }
    m_applicationIcons.icons.insert(kIconApplication, QIcon(icon));

    struct Paste {
        const char *destination;
        // In this and the other nullable texts, a null pointer means the receipt has no such
        // value, while "" means it has an empty one.
        const char *bundleIdentifier;
        const char *context;
        const char *text;
        // Counted back from the scheduler's clock, so a larger number is an older paste.
        qint64 secondsAgo;
        PasteDelivery delivery;
        std::optional<PasteSubmission> submission;
        const char *originStation;
    };
    using Key = RecordingSubmitKey;
    using Outcome = RecordingSubmissionOutcome;
    // Newest first, from 20 seconds to 8 days ago. The rows vary on purpose in what a view must
    // cope with: missing and empty contexts, an empty text, unusual identifiers and station names,
    // and different deliveries and submission outcomes. The number of rows must equal
    // kPasteHistoryReceipts, or the wait at the end fails.
    const Paste pastes[] = {
        { "Notes", nullptr, "Team meeting", "Move the design review to Thursday afternoon.", 20, PasteDelivery::confirmed, {}, "studio-desktop" },
        { "Mail", "org.example.Mail", "Re: Quarterly budget", "Thanks, the numbers look right to me. Let's send them on Friday.",
          12 * 60, PasteDelivery::attempted, {}, nullptr },
        { "Editor", "org.example.Editor", nullptr, "Release checklist: tag, build, upload, announce.", 47 * 60,
          PasteDelivery::failed, {}, "studio-desktop" },
        { "Chat", "org.example.Chat", "#design", "Running five minutes late, start without me.", 2 * 3600,
          PasteDelivery::confirmed, PasteSubmission { Key::commandEnter, Outcome::keyPosted }, "studio-desktop" },
        { "Terminal", "org.example.Terminal", nullptr, "", 3 * 3600, PasteDelivery::confirmed, {}, "studio-desktop" },
        { "Notes", nullptr, nullptr, "Grocery list: oats, lemons, coffee, rice.", 26 * 3600, PasteDelivery::attempted, {}, nullptr },
        { "Browser", "org.example.Browser", "Issue tracker", "The export stops at 99% when the disk is full.", 30 * 3600,
          PasteDelivery::confirmed, PasteSubmission { Key::enter, Outcome::skippedUnverified }, "laptop" },
        { "Mail", "org.example.Mail", "New message", "Interview follow-up: thank you for your time today.", 3 * 86400,
          PasteDelivery::failed, PasteSubmission { Key::enter, Outcome::failed }, "laptop" },
        { "Editor", "org.example.Editor", "notes.md", "Ideas for the offsite: a walk, a workshop, a long lunch.", 4 * 86400,
          PasteDelivery::confirmed, {}, "not a host!" },
        { "Chat", "org.example.Chat", "#general", "Weekly summary is in the shared folder.", 5 * 86400,
          PasteDelivery::confirmed, PasteSubmission { Key::enter, Outcome::cancelled }, "laptop" },
        { "Notes", nullptr, "", "Standup notes: finished the importer, starting on search.", 6 * 86400,
          PasteDelivery::confirmed, PasteSubmission { Key::enter, Outcome::skippedTargetChanged }, "laptop" },
        { "Spreadsheet", "../x", nullptr, "Q1 total 48,200", 8 * 86400, PasteDelivery::attempted, {}, nullptr },
    };
    // The scheduler's clock is also the one views get through viewContext(), so ages such as "12
    // minutes ago" come out the same however long the test has run.
    const QDateTime now = m_scheduler.clock().currentDateTime();
    QList<PasteReceipt> receipts;
    int n = 0;
    for (const Paste &paste : pastes) {
        // Hides the function of the same name above, which goes the other way, from an optional
        // text to JSON.
        const auto optionalText = [](const char *text) {
            return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
        };
        PasteReceipt receipt {
            .id = QStringLiteral("history-%1").arg(++n),
            .destination = QString::fromUtf8(paste.destination),
            .bundleIdentifier = optionalText(paste.bundleIdentifier),
            .context = optionalText(paste.context),
            .text = QString::fromUtf8(paste.text),
            .createdAt = ReferenceDate::fromDateTime(now.addSecs(-paste.secondsAgo)),
            .delivery = paste.delivery,
            .submission = paste.submission,
            .originStation = optionalText(paste.originStation),
        };
        receipts.append(receipt);
    }
    m_driver->sendEvent(DriverEvent::pasteHistory(receipts));
    // Waits for the full list; a row added to or taken from the table without changing the
    // constant ends here in an exception.
    settle([this] { return m_session->pasteReceipts().size() == kPasteHistoryReceipts; });
}

// Signs in and stores `count` rules, of which the first three are fixed; a count below 3 still
// gives those three.
void SessionScenario::addAutoSubmitRules(int count)
{
    signIn();
    // Names for two of the three fixed rules. "net.example.Retired" has none, so it stands for an
    // application that is no longer installed.
    m_installedApplications.names = { { QStringLiteral("com.example.Chat"), QStringLiteral("Chat") },
                                      { QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal") } };
    AutoSubmitRules rules { { QStringLiteral("com.example.Chat"), ProductSubmitKey::enter },
                            { QStringLiteral("org.example.Terminal"), ProductSubmitKey::commandEnter },
                            { QStringLiteral("net.example.Retired"), ProductSubmitKey::off } };
    // Continues from the number of fixed rules: for 64 it adds app03 to app63, which is 61 more.
    // The numbers are padded to two digits, so the identifiers sort in numeric order.
    for (int index = int(rules.size()); index < count; ++index)
        rules.insert(QStringLiteral("org.example.app%1").arg(index, 2, 10, QLatin1Char('0')), ProductSubmitKey::off);
    m_session->updatePreferences([&rules](ProductPreferences &preferences) {
        preferences.autoPaste = true;
        preferences.autoSubmitRules = rules;
    });
}

void SessionScenario::startRecording()
{
    signIn();
    m_session->start();
    // The driver must have been asked to start before it reports a recording; the snapshot sent
    // next plays its answer.
    settle([this] { return m_driver->callsOf(Member::start).size() == 1; });
    m_driver->sendEvent(DriverEvent::snapshot(snapshotIn(RecordingPhase::recording)));
}

// Retries the failed recording. With `holds` the driver's call stays open and the retry is left
// running; without it the call ends, in success or in the error the caller has set, and the retry
// is over on return.
void SessionScenario::startRetry(bool holds)
{
    signIn();
    addLibrary();
    m_driver->answer(Member::retryTranscription).holds = holds;
    // Must describe the recording that is retried: the id is the one looked up below, and 36,000
    // ms is recording 3's duration of 12.0 * 3 seconds.
    m_driver->retryEvidence = TranscriptionRetryEvidence { .attemptId = QStringLiteral("attempt-1"),
                                                           .recordingId = QStringLiteral("recording-3"),
                                                           .state = QStringLiteral("done"),
                                                           .sourceSHA256 = QString(64, u'0'),
                                                           .sourceByteLength = 4800,
                                                           .durationMs = 36000 };
    // The result is used without a check, so the library must hold at least three recordings.
    const auto failed = std::find_if(m_session->recordings().begin(), m_session->recordings().end(),
                                     [](const RecordingItem &recording) { return recording.id == QLatin1String("recording-3"); });
    m_session->retryTranscription(*failed);
    // The two cases end differently: a held retry is ready once the driver holds its call, a
    // finished one once the session no longer reports a retry.
    settle([this, holds] {
        return holds ? m_driver->heldCalls(Member::retryTranscription) == 1 : !m_session->isRetryingTranscription();
    });
}

void SessionScenario::playWrittenAudio()
{
    signIn();
    addLibrary();
    // A member, since the folder and its files are removed with the object and the views read the
    // audio after this function has returned.
    m_audio = std::make_unique<QTemporaryDir>();
    QList<RecordingItem> recordings = m_session->recordings();
    std::optional<RecordingItem> played;
    for (RecordingItem &recording : recordings) {
        // Two recordings get real audio: the one that is played and one that is not, for the two
        // waveform views. The others keep paths to which nothing is written.
        if (recording.id != kPlayedRecording && recording.id != kUnplayedRecording)
            continue;
        const QString file = m_audio->filePath(recording.id + QStringLiteral(".wav"));
        // Rate, channels and width repeat those of speechLikePCM(); with others the file would not
        // last as long as the recording says.
        writeWAV(speechLikePCM(recording.duration), 24000, 1, 16, file);
        recording.audioURL = QUrl::fromLocalFile(file);
        if (recording.id == kPlayedRecording)
            played = recording;
    }
    m_driver->sendEvent(DriverEvent::library(recordings));
    // Compares the items, because the number of recordings stays the same and a size check would
    // pass before the new URLs have arrived.
    settle([this, &recordings] { return m_session->recordings() == recordings; });

    // `played` was filled in the loop, which requires kPlayedRecording to be part of the library.
    // The driver answers with the written file's URL.
    m_driver->answer(Member::playbackURL).playbackURL = *played->audioURL;
    m_session->makeAudioPlayer = [this, duration = played->duration](const QUrl &) {
        m_players.append(std::make_shared<FakeAudioPlayer>(duration));
        return readyTask<std::shared_ptr<ProductAudioPlayer>>(m_players.last());
    };
    m_session->togglePlayback(*played, 3.2);
    settle([this] { return m_session->isPlaying(); });
}

// Builds on playWrittenAudio(), so audio is already playing; gives the played recording a longer
// transcript and two pastes, opens its page and pauses.
void SessionScenario::openTranscript()
{
    playWrittenAudio();
    QList<RecordingItem> recordings = m_session->recordings();
    for (RecordingItem &recording : recordings) {
        if (recording.id != kPlayedRecording)
            continue;
        recording.segments.clear();
        const QStringList texts {
            QStringLiteral("Morning, everyone. Quick round today: what shipped yesterday, what is blocked, and who "
                           "needs a second pair of eyes before the release branch is cut on Thursday."),
            QStringLiteral("The importer now keeps the original timestamps, so the Library sorts older recordings "
                           "correctly again."),
            QStringLiteral("Blocked on the signing certificate; I will ask the infrastructure team after this call."),
        };
        // One start for each text, in seconds and rising; the loop takes both by the same index,
        // so the lists must stay equally long.
        const QList<double> starts { 0, 5.4, 9.8 };
        for (qsizetype index = 0; index < texts.size(); ++index)
            recording.segments.append({ .id = QUuid::fromString(QStringLiteral("{00000000-0000-4000-9000-%1}")
                                                                    .arg(index + 1, 12, 10, QLatin1Char('0'))),
                                        .start = starts[index],
                                        .text = texts[index] });
    }
    m_driver->sendEvent(DriverEvent::library(recordings));
    // Both receipts are made with n = 1 and so share recording, time and id. One gets another id
    // below to keep them apart, and since the times are equal, their order in the event is what
    // puts the newer one first.
    PasteReceipt newer = pasteReceipt(1, PasteDelivery::confirmed);
    newer.destination = QStringLiteral("Notes");
    const PasteReceipt older = pasteReceipt(1, PasteDelivery::attempted);
    newer.id = QStringLiteral("paste-1-newer");
    m_driver->sendEvent(DriverEvent::pasteHistory({ newer, older }));
    // Waits for both events: the page opened next should find the new segments and the receipts.
    settle([this, &recordings] { return m_session->recordings() == recordings && m_session->pasteReceipts().size() == 2; });
    m_session->setShowsTranscriptTimestamps(true);
    m_session->setPage(ProductPage::transcriptOf(kPlayedRecording));
    // Loaded and paused: the position can be moved, and Play resumes.
    m_session->togglePlayback(*m_session->selectedRecording());
    // playWrittenAudio() started this recording, so the second toggle pauses it; the wait makes
    // sure that the pause has taken effect.
    settle([this] { return !m_session->isPlaying(); });
}

SessionScenario::~SessionScenario() = default;

// The context points into this scenario and to the caller's `desktop`, so both must outlive the
// context and the views built with it. Views share the session's scheduler and installer, and what
// they open through m_urlOpener shows up in publishedState().
ViewContext SessionScenario::viewContext(DesktopSettings &desktop)
{
    return ViewContext {
        .noticeSession = m_session.get(),
        .noticeAnnouncer = &m_noticeAnnouncer,
        .desktopSettings = &desktop,
        .urlOpener = &m_urlOpener,
        .settingsOpener = &m_settingsOpener,
        .scheduler = &m_scheduler,
        .symbols = &m_symbols,
        .applicationIcons = &m_applicationIcons,
        .installedApplications = &m_installedApplications,
        .applicationChooser = &m_applicationChooser,
        .fileChooser = &m_fileChooser,
        .modelInstaller = m_modelInstaller.get(),
        .helpLinks = { .supportAddress = QStringLiteral("feedback@quorvantis.test"),
                       .repositoryPage = QUrl(QStringLiteral("https://quorvantis.test/source")) },
    };
}

QJsonObject SessionScenario::publishedState() const
{
    QJsonObject calls;
    for (const FakeSessionDriver::Call &call : m_driver->calls()) {
        const QString name = memberName(call.member);
        // A name not yet in the object reads as 0, so the first call gives 1. Members that were
        // not called are absent: one start and two pauses give {"start": 1, "pause": 2}.
        calls[name] = calls[name].toInt() + 1;
    }
    QJsonObject hooks;
    for (auto hook = m_hookCalls.begin(); hook != m_hookCalls.end(); ++hook)
        hooks[hook.key()] = hook.value();
    // In the order they were opened, each fully encoded, so that a space appears as %20 and a test
    // can compare plain text.
    QJsonArray opened;
    for (const QUrl &url : m_urlOpener.opened)
        opened.append(url.toString(QUrl::FullyEncoded));
    // A snapshot of the moment of the call, which does not follow later changes. Absent messages
    // are null, while hooks and driver members without calls have no key.
    return {
        { QStringLiteral("page"), pageName(m_session->page()) },
        { QStringLiteral("settingsPage"), m_session->settingsPage().rawValue() },
        { QStringLiteral("profilePresented"), m_session->profilePresented() },
        { QStringLiteral("errorMessage"), optionalText(m_session->errorMessage()) },
        { QStringLiteral("notice"), optionalText(m_session->notice()) },
        { QStringLiteral("isCompact"), m_session->isCompact() },
        { QStringLiteral("playbackTime"), m_session->playbackTime() },
        { QStringLiteral("playbackRate"), m_session->playbackRate() },
        { QStringLiteral("calls"), calls },
        { QStringLiteral("isSigningIn"), m_session->isSigningIn() },
        { QStringLiteral("hooks"), hooks },
        { QStringLiteral("openedUrls"), opened },
        { QStringLiteral("preferences"), m_session->preferences().toJson() },
        { QStringLiteral("modelInstall"), installState(m_modelInstaller->state()) },
        { QStringLiteral("automaticallyChecks"), m_updater.automaticallyChecks() },
    };
}
