// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/playback/PlaybackWaveform.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/transcript/TranscriptPage.h>
#include <QuorvantisViews/transcript/TranscriptPlaybackCard.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QVBoxLayout>

namespace TranscriptPageCaptureTest {
// The page area of the main window beside the sidebar.
const QSize kPageSize { 1000, 640 };

// The transcript page of one recording of `scenario` over the content background.
class CapturedTranscriptPage final : public QWidget {
public:
    // The page gets `item` as passed in, which need not equal the session's own entry: the table
    // test passes an edited copy. `scenario` and `desktop` supply the context and should outlive
    // this widget.
    CapturedTranscriptPage(SessionScenario &scenario, const RecordingItem &item, DesktopSettings &desktop)
    {
        const ViewContext context = scenario.viewContext(desktop);
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new TranscriptPage(scenario.session(), item, context);
        layout->addWidget(page);
    }

    // Owned by this widget through its layout, so the pointer is valid as long as the view is.
    TranscriptPage *page;
};

// Returns a copy, so a case can edit its recording without touching the session's list. An unknown
// id gives a default-constructed item, which the caller detects by comparing ids.
RecordingItem recordingOf(const ProductSession &session, const QString &id)
{
    for (const RecordingItem &item : session.recordings()) {
        if (item.id == id)
            return item;
    }
    return {};
}

// What one capture shows: a scenario's recording, changed as the case says.
struct Shown {
    // Names the capture and also the trace printed with a failure, so it should be unique in the
    // table.
    QString name;
    QString scenario;
    QString recordingId;
    // Runs on the copied item and the fresh scenario before the page is built, so the page sees
    // the change from the start. Left empty, the recording is shown as the scenario has it.
    std::function<void(RecordingItem &, SessionScenario &)> change {};
};

class TranscriptPageCaptureTest : public DeterministicViewFixture { };

// Goes through a table of states, each with its own scenario and page, so no change leaks from one
// case into the next. A failed ASSERT ends the whole test and leaves the later states uncaptured,
// while a failed EXPECT lets the loop go on.
TEST_F(TranscriptPageCaptureTest, EveryBlockInItsStates)
{
    const QList<Shown> states {
        { QStringLiteral("segments-timestamps"), QStringLiteral("transcript"), SessionScenario::kPlayedRecording },
        { QStringLiteral("empty-complete"), QStringLiteral("library"), QStringLiteral("recording-9"),
          [](RecordingItem &item, SessionScenario &) { item.segments.clear(); } },
        { QStringLiteral("empty-failed-unavailable"), QStringLiteral("library"), QStringLiteral("recording-3") },
        { QStringLiteral("limit-notice"), QStringLiteral("library"), QStringLiteral("recording-9"),
          [](RecordingItem &item, SessionScenario &) { item.hostedTranscriptLimit = 312; } },
        { QStringLiteral("limit-notice-account"), QStringLiteral("library"), QStringLiteral("recording-9"),
          [](RecordingItem &item, SessionScenario &scenario) {
              item.hostedTranscriptLimit = 312;
              // This action is the one difference from "limit-notice", so the two images show the
              // notice with and without a way to manage the account. The coroutine finishes at
              // once, as the capture never needs its work.
              scenario.session().manageAccount = []() -> QCoro::Task<void> { co_return; };
          } },
        { QStringLiteral("retry-running"), QStringLiteral("retry-running"), QStringLiteral("recording-3") },
        { QStringLiteral("retry-cancelling"), QStringLiteral("retry-cancelling"), QStringLiteral("recording-3") },
        { QStringLiteral("retry-completed"), QStringLiteral("retry-completed"), QStringLiteral("recording-3") },
        { QStringLiteral("retry-failed"), QStringLiteral("retry-failed"), QStringLiteral("recording-3") },
        { QStringLiteral("playback-downloading"), QStringLiteral("playback-loading"), QStringLiteral("recording-9") },
        { QStringLiteral("playback-download-hint"), QStringLiteral("library"), QStringLiteral("recording-9"),
          [](RecordingItem &item, SessionScenario &scenario) {
              // Without a local file but with remote playback on, the recording can still be
              // offered for download. "playback-unavailable" removes the file too but leaves the
              // driver's flag alone.
              item.audioURL.reset();
              scenario.driver().remotePlayback = true;
          } },
        { QStringLiteral("playback-unavailable"), QStringLiteral("library"), QStringLiteral("recording-9"),
          [](RecordingItem &item, SessionScenario &) { item.audioURL.reset(); } },
        { QStringLiteral("playback-idle"), QStringLiteral("playback-waveform"), SessionScenario::kUnplayedRecording },
        { QStringLiteral("playback-playing"), QStringLiteral("playback-waveform"), SessionScenario::kPlayedRecording },
    };
    ViewCapture capture(QStringLiteral("transcript"));
    for (const Shown &shown : states) {
        SCOPED_TRACE(shown.name.toStdString());
        SessionScenario scenario(shown.scenario);
        RecordingItem item = recordingOf(scenario.session(), shown.recordingId);
        // Stops on a mistyped or missing id, which would otherwise capture a page for an empty
        // recording.
        ASSERT_EQ(item.id, shown.recordingId);
        if (shown.change)
            shown.change(item, scenario);
        // Declared after `scenario` and `item`, so it is destroyed first at the end of each pass.
        CapturedTranscriptPage view(scenario, item, desktop);
        view.resize(kPageSize);
        // A shown waveform draws once its envelope is read.
        PlaybackWaveform &waveform = view.page->playbackCard().waveform();
        // The wait applies just where an envelope can come: the card shows a waveform, the item
        // has an audio URL, and the file exists on disk. In other states, such as the ones whose
        // URL was reset, waiting for one would hold up the test and then fail it.
        if (view.page->playbackCard().middle() == TranscriptPlayback::Middle::waveform && item.audioURL
            && QFile::exists(item.audioURL->toLocalFile())) {
            ASSERT_TRUE(runUntil([&] { return waveform.envelope().has_value(); }));
        }
        // Lets events posted by the finished envelope or the resize be handled before the image is
        // taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(capture.capture(view, kPageSize, shown.name));
        // Comparing with an empty list, and not just testing for emptiness, makes a failure print
        // the audit's findings.
        EXPECT_EQ(auditAccessibility(view), QStringList());
    }
}

TEST_F(TranscriptPageCaptureTest, SegmentsWithTimestampsBesideThePlayingCard)
{
    SessionScenario scenario(QStringLiteral("transcript"));
    // The scenario must have a selected recording, as it is dereferenced here.
    CapturedTranscriptPage view(scenario, *scenario.session().selectedRecording(), desktop);
    view.resize(kPageSize);
    // Playback starts through the session, with the item the page itself holds, so the card has to
    // pick up the playing state from the session.
    scenario.session().togglePlayback(view.page->item());
    // The scheduler is run on each poll because playback may depend on work queued there. Both
    // conditions must hold together: playing without an envelope, or the reverse, would be a
    // different image.
    ASSERT_TRUE(runUntil([&] {
        scenario.scheduler().runPending();
        return scenario.session().isPlaying() && view.page->playbackCard().waveform().envelope().has_value();
    }));
    QCoreApplication::processEvents();
    ViewCapture capture(QStringLiteral("transcript"));
    // The state name differs from those in the table above, which uses the same capture name, so
    // neither test's images replace the other's.
    ASSERT_TRUE(capture.capture(view, kPageSize, QStringLiteral("segments-playing")));
    expectMatchesReference(capture.light(), QStringLiteral("transcript/segments-playing-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("transcript/segments-playing-dark"));
}
}
