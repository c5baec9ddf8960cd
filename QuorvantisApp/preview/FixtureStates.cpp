// SPDX-License-Identifier: GPL-3.0-or-later
// The named arrangements of the window that the preview ("--preview-state") and the self-check's
// galleries show: each starts from the idle recorder page without the profile card, then changes
// what its row says. Compact mode and a changed title stay for the arrangements after it.
#include "FixtureStates.h"

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/preview/PreviewSessionDriver.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <algorithm>
#include <array>

namespace {
// Holds a table of named window arrangements and applies one of them to the session. Applying
// first resets the snapshot, profile card and page, then looks the name up and performs just the
// changes its row asks for. Live capture comes from the preview driver, while pages, settings and
// the profile card are set on the session directly. Phase and elapsed time are written last, over
// whatever snapshot the session then holds.
const auto sampleRecording = QStringLiteral("preview-feedback");
const auto longSampleTitle =
    QStringLiteral("Reviewing the release checklist and keeping every recording available across my computers");

// Each default means "leave as reset", so a row names only what differs from the idle recorder
// page. Designated initializers must keep the order of these fields.
struct FixtureState {
    const char *name;
    // The preview driver shows its live capture first.
    bool active = false;
    bool compact = false;
    // The sample recording gets the long title.
    bool longTitle = false;
    // A page and a settings pane are alternatives: no row sets both, and the pane would be applied
    // second.
    std::optional<ProductPage> page {};
    std::optional<SettingsPage> pane {};
    bool profile = false;
    // Written over the snapshot once the capture is live.
    std::optional<RecordingPhase> phase {};
    // In seconds: 185.0 is 3 min 5 s, and 359999.0 is 99 h 59 min 59 s, which shows the widest
    // two-digit hours.
    std::optional<double> elapsed {};
};

// Must stay below sampleRecording, because constants in one source file are initialized in the
// order they are written.
const ProductPage sampleTranscript = ProductPage::transcriptOf(sampleRecording);

const std::array<FixtureState, 19> &fixtureStates()
{
    // The size is part of the type. A row too many fails to compile, but a row too few leaves an
    // entry with a null name, so change the count here and in the return type with the rows.
    static const std::array<FixtureState, 19> states { {
        { .name = "recording", .active = true },
        { .name = "compact", .active = true, .compact = true },
        { .name = "finalizing", .active = true, .phase = RecordingPhase::finalizing, .elapsed = 185.0 },
        { .name = "library", .page = ProductPage::library },
        { .name = "transcript", .page = sampleTranscript },
        { .name = "transcript-long", .longTitle = true, .page = sampleTranscript },
        { .name = "history", .page = ProductPage::history },
        { .name = "settings", .pane = SettingsPage::general },
        { .name = "settings-appearance", .pane = SettingsPage::appearance },
        { .name = "settings-transcription", .pane = SettingsPage::transcription },
        { .name = "help", .page = ProductPage::help },
        { .name = "local-setup", .pane = SettingsPage::transcription },
        { .name = "profile", .profile = true },
        { .name = "recording-library", .active = true, .page = ProductPage::library },
        { .name = "recording-history", .active = true, .page = ProductPage::history },
        { .name = "recording-transcript", .active = true, .page = sampleTranscript },
        { .name = "recording-settings", .active = true, .pane = SettingsPage::general },
        { .name = "recording-long", .active = true, .page = sampleTranscript, .elapsed = 359999.0 },
        { .name = "recording-paused", .active = true, .page = sampleTranscript, .phase = RecordingPhase::paused,
          .elapsed = 359999.0 },
    } };
    return states;
}

// The session's own list shows the long title at once; the driver's copy follows on a later turn.
void giveSampleTheLongTitle(ProductSession &session, QObject *context, const std::shared_ptr<PreviewSessionDriver> &preview)
{
    // Works on a copy of the list, which is handed back only if the sample was found; otherwise
    // the session keeps its list as it is.
    QList<RecordingItem> recordings = session.recordings();
    const auto sample = std::find_if(recordings.begin(), recordings.end(),
                                     [](const RecordingItem &recording) { return recording.id == sampleRecording; });
    if (sample != recordings.end()) {
        sample->title = longSampleTitle;
        session.setRecordings(std::move(recordings));
    }
    // With another kind of driver there is no second copy to rename.
    if (!preview)
        return;
    // The driver reports its whole Library on each edit, so without this rename its next report
    // would bring the short title back.
    launch(context, [preview]() -> QCoro::Task<void> {
        try {
            auto renaming = preview->rename(sampleRecording, longSampleTitle);
            co_await std::move(renaming);
        } catch (...) {
            // The session's list already shows the title.
        }
    });
}
}

QStringList fixtureStateNames()
{
    QStringList names;
    for (const FixtureState &state : fixtureStates())
        names.append(QString::fromLatin1(state.name));
    return names;
}

void ApplicationDelegate::configureState(const QString &name, const std::shared_ptr<RecordingSessionDriver> &driver,
                                         FixtureCapture capture)
{
    ProductSession &session = *m_session;
    session.setSnapshot(SessionSnapshot());
    session.setProfilePresented(false);
    session.setPage(ProductPage::recorder);

    // The reset above has already happened, so an unknown name still ends on the idle recorder
    // page.
    const auto &states = fixtureStates();
    const auto state = std::find_if(states.begin(), states.end(),
                                    [&name](const FixtureState &candidate) { return name == QLatin1String(candidate.name); });
    if (state == states.end())
        return;

    // Null for any other driver; rows marked active then skip the live capture but still get their
    // page, pane or profile card.
    const auto preview = std::dynamic_pointer_cast<PreviewSessionDriver>(driver);
    if (state->active && preview)
        preview->active();
    if (state->compact)
        session.setCompact(true);
    if (state->longTitle)
        giveSampleTheLongTitle(session, this, preview);
    if (state->page)
        session.setPage(*state->page);
    if (state->pane)
        session.openSettings(*state->pane);
    if (state->profile)
        session.setProfilePresented(true);
    // Only these two fields are replaced, so live text and levels stay. The driver's own snapshot
    // is not touched: it still holds 12 seconds, and its next report will carry that value.
    if (capture == FixtureCapture::adjusted && (state->phase || state->elapsed)) {
        SessionSnapshot snapshot = session.snapshot();
        snapshot.phase = state->phase.value_or(snapshot.phase);
        snapshot.elapsed = state->elapsed.value_or(snapshot.elapsed);
        session.setSnapshot(std::move(snapshot));
    }
}
