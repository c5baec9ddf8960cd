// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/preview/PreviewSessionDriver.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/FakeSessionDriver.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace FixtureStatesTest {

const QString kLongTitle = u"Reviewing the release checklist and keeping every recording available across my computers"_s;
// Names the sample by the same identifier that PreviewSessionDriver gives its first recording, so
// the page and the titles checked below concern one recording.
const ProductPage kSampleTranscript = ProductPage::transcriptOf(u"preview-feedback"_s);

// Returns the title of the first recording with this identifier. An unknown identifier gives a
// null string, which compares equal to an empty title, so callers use it for "absent" only where
// the samples are known to have titles.
QString titleOf(const QList<RecordingItem> &recordings, const QString &id)
{
    for (const RecordingItem &recording : recordings) {
        if (recording.id == id)
            return recording.title;
    }
    return {};
}

// One row of the table: a state's name and what the session must show for it. The defaults
// describe the idle recorder page, so a row that gives only a name expects exactly that.
struct Arrangement {
    const char *name;
    ProductPage page = ProductPage::recorder;
    // Left unset, the settings page is not checked at all; a row sets it only where the settings
    // are on screen.
    std::optional<SettingsPage> pane {};
    bool profile = false;
    bool compact = false;
    RecordingPhase phase = RecordingPhase::ready;
    double elapsed = 0;
    bool live = false; // the preview's live text and levels
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name instead
// of its bytes. It has to stay in the namespace of Arrangement to be found.
void PrintTo(const Arrangement &arrangement, std::ostream *out)
{
    *out << '"' << arrangement.name << '"';
}

// Holds no state. Each row builds its own TestLaunch in the test body, so that compact mode set by
// one row cannot reach the next.
class FixtureStateArrangements : public testing::TestWithParam<Arrangement> {};

// Over the preview driver: each name's arrangement from a fresh launch, as "--preview-state" shows it.
TEST_P(FixtureStateArrangements, EachNameShowsItsArrangement)
{
    const Arrangement &expected = GetParam();
    TestLaunch launch({ u"--check-ui"_s });
    launch.finishLaunching();
    ProductSession &session = launch.session();

    launch.delegate->configureState(QString::fromUtf8(expected.name), launch.selfCheckDriver);
    EXPECT_EQ(session.page(), expected.page);
    if (expected.pane) {
        EXPECT_EQ(session.settingsPage(), *expected.pane);
    }
    EXPECT_EQ(session.profilePresented(), expected.profile);
    EXPECT_EQ(session.isCompact(), expected.compact);
    EXPECT_EQ(session.snapshot().phase, expected.phase);
    // Exact comparison is fine here, since 12, 185 and 359999 are whole numbers that a double
    // holds without rounding.
    EXPECT_EQ(session.snapshot().elapsed, expected.elapsed);
    EXPECT_EQ(session.snapshot().liveText.isEmpty(), !expected.live);
    // Live rows must match the driver's whole list of levels, value for value; the others must
    // have none.
    EXPECT_EQ(session.snapshot().levels, expected.live ? PreviewSessionDriver::activeLevels() : QList<double>());
}

// Names match exactly: "Recording" and " recording" differ from the first row by a capital and a
// leading space, and both fall back to the idle recorder. The elapsed time of 359999 s is 99
// hours, 59 minutes and 59 seconds (356400 + 3540 + 59).
INSTANTIATE_TEST_SUITE_P(Names, FixtureStateArrangements,
    testing::Values(
        Arrangement { .name = "recording", .phase = RecordingPhase::recording, .elapsed = 12.0, .live = true },
        Arrangement { .name = "compact", .compact = true, .phase = RecordingPhase::recording, .elapsed = 12.0, .live = true },
        Arrangement { .name = "finalizing", .phase = RecordingPhase::finalizing, .elapsed = 185.0, .live = true },
        Arrangement { .name = "library", .page = ProductPage::library },
        Arrangement { .name = "transcript", .page = kSampleTranscript },
        Arrangement { .name = "history", .page = ProductPage::history },
        Arrangement { .name = "settings", .page = ProductPage::settings, .pane = SettingsPage::general },
        Arrangement { .name = "settings-appearance", .page = ProductPage::settings, .pane = SettingsPage::appearance },
        Arrangement { .name = "settings-transcription", .page = ProductPage::settings, .pane = SettingsPage::transcription },
        Arrangement { .name = "local-setup", .page = ProductPage::settings, .pane = SettingsPage::transcription },
        Arrangement { .name = "help", .page = ProductPage::help },
        Arrangement { .name = "profile", .profile = true },
        Arrangement { .name = "recording-library", .page = ProductPage::library, .phase = RecordingPhase::recording,
                      .elapsed = 12.0, .live = true },
        Arrangement { .name = "recording-settings", .page = ProductPage::settings, .pane = SettingsPage::general,
                      .phase = RecordingPhase::recording, .elapsed = 12.0, .live = true },
        Arrangement { .name = "recording-long", .page = kSampleTranscript, .phase = RecordingPhase::recording,
                      .elapsed = 359999.0, .live = true },
        Arrangement { .name = "recording-paused", .page = kSampleTranscript, .phase = RecordingPhase::paused,
                      .elapsed = 359999.0, .live = true },
        // Names of no row show the idle recorder page.
        Arrangement { .name = "Recording" }, Arrangement { .name = " recording" }, Arrangement { .name = "ready" },
        Arrangement { .name = "notice-billing" }),
    [](const testing::TestParamInfo<Arrangement> &info) {
        // GoogleTest allows only letters, digits and underscores in these names, so every other
        // character becomes an underscore: "settings-appearance", at index 7, gives
        // "7_settings_appearance".
        std::string name;
        for (const char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        // The index keeps the names unique even where two rows would come out alike once their
        // characters are replaced.
        return std::to_string(info.index) + "_" + name;
    });

TEST(FixtureStates, CompactModeAndTheLongTitleStayForTheStatesAfter)
{
    // One launch serves all the states below, because what is tested is what a state leaves behind
    // for the next.
    TestLaunch launch({ u"--check-ui"_s });
    launch.finishLaunching();
    ProductSession &session = launch.session();

    launch.delegate->configureState(u"compact"_s, launch.selfCheckDriver);
    // "ready" names no arrangement, so the recorder goes back to idle while compact mode stays on.
    launch.delegate->configureState(u"ready"_s, launch.selfCheckDriver);
    EXPECT_TRUE(session.isCompact());
    EXPECT_EQ(session.snapshot().phase, RecordingPhase::ready);

    launch.delegate->configureState(u"transcript-long"_s, launch.selfCheckDriver);
    EXPECT_EQ(session.page(), kSampleTranscript);
    EXPECT_EQ(titleOf(session.recordings(), u"preview-feedback"_s), kLongTitle) << "the session's list at once";
    // The launch holds the driver by its base type; the cast reaches items(), which shows the
    // driver's own list apart from the session's copy.
    const auto preview = std::dynamic_pointer_cast<PreviewSessionDriver>(launch.selfCheckDriver);
    EXPECT_NE(titleOf(preview->items(), u"preview-feedback"_s), kLongTitle) << "the driver's copy on a later turn";
    // Called again to run the pending turns, not to launch: the new title reaches the driver
    // during them.
    launch.finishLaunching();
    EXPECT_EQ(titleOf(preview->items(), u"preview-feedback"_s), kLongTitle);
    // A refresh brings the driver's list back into the session, so the long title survives only
    // because the driver has taken it as well.
    session.refresh();
    launch.finishLaunching();
    EXPECT_EQ(titleOf(session.recordings(), u"preview-feedback"_s), kLongTitle) << "a refresh keeps it";
    // Pins the length, so that shortening the constant cannot quietly turn this into a test of an
    // ordinary title.
    EXPECT_EQ(kLongTitle.size(), 89);
}

TEST(FixtureStates, WithoutTheSampleRecordingTheLongTitleChangesNoTitle)
{
    TestLaunch launch({ u"--check-ui"_s });
    launch.finishLaunching();
    ProductSession &session = launch.session();
    const auto preview = std::dynamic_pointer_cast<PreviewSessionDriver>(launch.selfCheckDriver);
    // The task is kept in a variable while finishLaunching runs the turns that carry the deletion
    // through to the session's list.
    auto deleting = preview->deleteRecording(u"preview-feedback"_s);
    launch.finishLaunching();
    const QList<RecordingItem> before = session.recordings();
    // Makes sure the sample is really gone; otherwise the comparison below would not cover a
    // missing recording.
    ASSERT_EQ(titleOf(before, u"preview-feedback"_s), QString());

    launch.delegate->configureState(u"transcript-long"_s, launch.selfCheckDriver);
    launch.finishLaunching();
    // Compares whole recordings, so no other field may change either. The page still moves to the
    // transcript, even though its recording no longer exists.
    EXPECT_EQ(session.recordings(), before);
    EXPECT_EQ(session.page(), kSampleTranscript);
}

// Another driver gets no preview operation; the arrangement still holds, over an idle recorder.
TEST(FixtureStates, AnotherDriverGetsTheArrangementWithoutTheLiveCapture)
{
    TestLaunch launch({ u"--check-ui"_s });
    launch.finishLaunching();
    // This driver is not a PreviewSessionDriver and is handed only to configureState. Phase and
    // elapsed time still match the "recording-paused" row above, while the live text and levels
    // stay empty.
    const auto other = std::make_shared<FakeSessionDriver>();

    launch.delegate->configureState(u"recording-paused"_s, other);
    const SessionSnapshot &snapshot = launch.session().snapshot();
    EXPECT_EQ(launch.session().page(), kSampleTranscript);
    EXPECT_EQ(snapshot.phase, RecordingPhase::paused);
    EXPECT_EQ(snapshot.elapsed, 359999.0);
    EXPECT_TRUE(snapshot.liveText.isEmpty());
    EXPECT_TRUE(snapshot.levels.isEmpty());
    EXPECT_TRUE(other->calls().isEmpty());
}

TEST(FixtureStates, TheLaunchAppliesTheFirstNamedStateAfterTheFirstRefresh)
{
    struct Case {
        QStringList flags;
        ProductPage page;
    };
    // In the first row two states are named and the earlier one wins. In the second the flag comes
    // last with no name after it, which leaves the recorder page.
    const Case cases[] = {
        { { u"--preview"_s, u"--preview-state"_s, u"library"_s, u"--preview-state"_s, u"help"_s }, ProductPage::library },
        { { u"--preview"_s, u"--preview-state"_s }, ProductPage::recorder },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.flags.join(u' ').toStdString());
        TestLaunch launch(row.flags);
        launch.finishLaunching();
        EXPECT_EQ(launch.session().page(), row.page);
        // Five is the number of samples the preview driver fills in, so the list has arrived by
        // the time the page is read.
        EXPECT_EQ(launch.session().recordings().size(), 5) << "the first refresh's Library";
    }
}

// Over a real driver a named state never writes a phase: nothing records, and a finalizing or
// paused recorder would hold the session busy for good.
TEST(FixtureStates, ANormalLaunchShowsTheArrangementButNeverAFakeCapture)
{
    // Two names that carry a phase in the preview and one that only changes the page.
    for (const QString &name : { u"finalizing"_s, u"recording-paused"_s, u"library"_s }) {
        SCOPED_TRACE(name.toStdString());
        TestLaunch launch({ u"--preview-state"_s, name });
        launch.finishLaunching();
        ProductSession &session = launch.session();
        EXPECT_EQ(session.snapshot().phase, RecordingPhase::ready);
        EXPECT_EQ(session.snapshot().elapsed, 0);
        EXPECT_TRUE(launch.settleLaunch()) << "idle once the first Library refresh has ended";
        // Read after the Library refresh has ended, so it also shows that the refresh leaves the
        // page alone. The casts bring the first two results to the type of kSampleTranscript.
        EXPECT_EQ(session.page(), name == u"finalizing"_s ? ProductPage(ProductPage::recorder)
                                  : name == u"library"_s  ? ProductPage(ProductPage::library)
                                                          : kSampleTranscript);
    }
}

}
