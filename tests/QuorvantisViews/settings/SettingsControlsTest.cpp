// SPDX-License-Identifier: GPL-3.0-or-later
// The preference write path through a real session over the scripted driver, and how a switch row
// and a settings group are drawn.
#include <QuorvantisProduct/model/PreferencesStore.h>
#include <QuorvantisViews/settings/PreferenceBinding.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/settings/SettingsSwitch.h>
#include <QuorvantisViews/settings/SettingsSwitchRow.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/views/SessionScenario.h>

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include <unistd.h>

namespace SettingsControlsTest {
// The session's refusal text, compared whole by the test of a refused change. The failed-save test
// uses it the other way round, to show that its error is a different one.
const QString kBusy =
    QStringLiteral("Finish recording, retry transcription or the account change before applying new preferences.");

// A session over the scripted driver that saves its preferences in a temporary state folder.
struct StoredSession {
    // The member order matters. The store is built from the folder's path and the session from the
    // driver, the store and the scheduler, so each must be initialised before its user.
    // Destruction runs in reverse, so the session goes first and what it was given goes after it.
    TemporaryHome home;
    // Shared with the session, so a test can call load() on the same store and see what was really
    // written.
    std::shared_ptr<PreferencesStore> store = std::make_shared<PreferencesStore>(home.path());
    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    // The scheduler is passed by bare address. It has to outlive the session, which its earlier
    // place in the struct ensures.
    ProductSession session { ProductSession::Configuration {
        .driver = driver, .store = store, .isPreview = true, .scheduler = &scheduler } };
};

// Lets the views' refreshes run after the session announced a change.
void settle()
{
    QCoreApplication::sendPostedEvents();
}

using SettingsControls = DeterministicViewFixture;

TEST_F(SettingsControls, ARefusedSwitchLeavesThePreferenceAndTurnsBack)
{
    // The scenario puts the session in the midst of a recording, a state in which it turns
    // preference changes down.
    SessionScenario scenario(QStringLiteral("recording"));
    SettingsSwitchRow row(scenario.session(), QStringLiteral("Auto-paste"), std::nullopt, &ProductPreferences::autoPaste);
    // The switch must start off. Otherwise the click would ask for off, and finding it off at the
    // end would prove nothing.
    ASSERT_FALSE(row.settingsSwitch().isChecked());

    row.settingsSwitch().click();

    // The refusal is complete when click() returns, so the preference and the message are read
    // before any event is delivered.
    EXPECT_FALSE(scenario.session().preferences().autoPaste);
    EXPECT_EQ(scenario.session().errorMessage(), kBusy);
    // Turning the switch back is left to the row's refresh, so its position is checked after the
    // events have run.
    settle();
    EXPECT_FALSE(row.settingsSwitch().isChecked());
}

TEST_F(SettingsControls, ChangesInQuickSuccessionAllReachTheFile)
{
    StoredSession stored;
    SettingsSwitchRow autoPaste(stored.session, QStringLiteral("Auto-paste"), std::nullopt, &ProductPreferences::autoPaste);
    SettingsSwitchRow sound(stored.session, QStringLiteral("Play completion sound"), std::nullopt,
                            &ProductPreferences::completionSound);

    // No refresh runs between them, nor any save: each copy is taken from the document the one
    // before asked for.
    autoPaste.settingsSwitch().click();
    sound.settingsSwitch().click();
    // The last two changes go through the binding itself, without a widget, so they show that the
    // rule belongs to the write path and not to the switch row.
    PreferenceBinding(stored.session, &ProductPreferences::pasteRetentionDays).set(7);
    PreferenceBinding(stored.session, &ProductPreferences::language).set(QStringLiteral("de"));

    // Language is the last of the four changes, so the wait ends once the session has taken that
    // one over.
    ASSERT_TRUE(runUntil([&stored] { return stored.session.preferences().language == QStringLiteral("de"); }));
    // Loading from the store shows what was written, not what the session holds in memory. Had
    // each change been copied from the last saved document, the final write would carry "de" but
    // lose both switches and the 7 days.
    const ProductPreferences saved = stored.store->load();
    EXPECT_TRUE(saved.autoPaste);
    EXPECT_TRUE(saved.completionSound);
    EXPECT_EQ(saved.pasteRetentionDays, 7);
    EXPECT_EQ(saved.language, QStringLiteral("de"));
    // An empty error also shows that a change made while an earlier save was pending was not
    // refused as busy.
    EXPECT_EQ(stored.session.errorMessage(), std::nullopt);
    settle();
    EXPECT_TRUE(autoPaste.settingsSwitch().isChecked());
    EXPECT_TRUE(sound.settingsSwitch().isChecked());
}

TEST_F(SettingsControls, AChangeMadeElsewhereShowsAtTheNextRefresh)
{
    StoredSession stored;
    SettingsSwitchRow row(stored.session, QStringLiteral("Auto-paste"), std::nullopt, &ProductPreferences::autoPaste);
    // A full copy with one field altered goes straight to the session, so neither the row nor its
    // binding takes part in the change.
    ProductPreferences changed = stored.session.preferences();
    changed.autoPaste = true;

    // The row learns of the change through the session's announcement, which settle() then
    // delivers.
    waitForTask(stored.session.applyPreferences(changed));
    settle();

    EXPECT_TRUE(row.settingsSwitch().isChecked());
}

TEST_F(SettingsControls, AFailedSaveKeepsThePreviousValueAndShowsTheStoresError)
{
    // File permissions do not hold back the superuser, so the save would succeed and the failure
    // under test would not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder; the unprivileged pass covers this";
    StoredSession stored;
    // A first save puts a file in place, so there is earlier content that the failed save must
    // leave alone.
    stored.store->save(stored.session.preferences());
    const QByteArray before = [&] {
        QFile file(stored.store->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Without write permission on the folder no file can be created, renamed or removed in it.
    // Execute permission stays so that the path can still be followed and the old file read.
    ASSERT_TRUE(QFile::setPermissions(stored.home.path(), QFile::ReadOwner | QFile::ExeOwner));
    SettingsSwitchRow row(stored.session, QStringLiteral("Auto-paste"), std::nullopt, &ProductPreferences::autoPaste);

    row.settingsSwitch().click();
    // The outcome is kept in a variable and asserted further down, because a fatal assertion here
    // would return with the folder still read-only.
    const bool failed = runUntil([&stored] { return stored.session.errorMessage().has_value(); });
    settle();
    // Files can be deleted from a folder only while it is writable, so the permission comes back
    // before any assertion can end the test.
    QFile::setPermissions(stored.home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(failed);

    EXPECT_FALSE(stored.session.preferences().autoPaste);
    // This must come before the comparison with the busy text, since an empty optional would also
    // count as unequal to it.
    ASSERT_TRUE(stored.session.errorMessage());
    EXPECT_NE(stored.session.errorMessage(), kBusy);
    EXPECT_FALSE(row.settingsSwitch().isChecked());
    QFile file(stored.store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, so a truncated or partly written file fails as well.
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(SettingsControls, TheSwitchIsACheckBoxNamedByTheRowAndSpaceTogglesIt)
{
    SessionScenario scenario(QStringLiteral("ready"));
    SettingsSwitchRow row(scenario.session(), QStringLiteral("Play completion sound"), std::nullopt,
                          &ProductPreferences::completionSound);
    row.show();
    SettingsSwitch &control = row.settingsSwitch();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Play completion sound"));
    EXPECT_FALSE(accessible->state().checked);
    // The control is exactly as large as its track, which lets the pixel check below use
    // coordinates measured from the track's edge.
    EXPECT_EQ(control.size(), QSize(SettingsSwitch::trackWidth, SettingsSwitch::trackHeight));

    // The key goes straight to the control, so the test needs no active window.
    QTest::keyClick(&control, Qt::Key_Space);
    settle();
    EXPECT_TRUE(scenario.session().preferences().completionSound);
    EXPECT_TRUE(accessible->state().checked);
    // On, the track is accent-filled to the left of the knob.
    const QImage drawn = control.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(4, SettingsSwitch::trackHeight / 2).rgb(),
              semanticColor(SemanticColor::accent, control).rgb());
}

// The colour a 1 px line of the primary colour at `opacity` leaves over `background`.
QColor overBackground(const QColor &background, const QColor &primary, qreal opacity)
{
    // The colour's own alpha and the opacity multiply, then each channel is mixed as background *
    // (1 - alpha) + primary * alpha. With opaque black at 0.11 over white, each channel is 0.89,
    // which reads as 227 of 255.
    const qreal alpha = primary.alphaF() * opacity;
    return QColor::fromRgbF(float(background.redF() * (1 - alpha) + primary.redF() * alpha),
                            float(background.greenF() * (1 - alpha) + primary.greenF() * alpha),
                            float(background.blueF() * (1 - alpha) + primary.blueF() * alpha));
}

bool closeTo(const QColor &drawn, const QColor &expected)
{
    // Two steps per channel allow for rounding when painting in 8 bits: 227 against 229 passes,
    // 227 against 230 does not. Alpha is not compared.
    return std::abs(drawn.red() - expected.red()) <= 2 && std::abs(drawn.green() - expected.green()) <= 2
        && std::abs(drawn.blue() - expected.blue()) <= 2;
}

TEST_F(SettingsControls, ARowAndItsGroupAreLaidOutAndBorderedAsTheSettingsLook)
{
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        // The scheme is set before any widget is built, so the row and the group are created under
        // it.
        desktop.set({ .colorScheme = scheme });
        SessionScenario scenario(QStringLiteral("ready"));
        auto *plain = new SettingsSwitchRow(scenario.session(), QStringLiteral("Play completion sound"), std::nullopt,
                                            &ProductPreferences::completionSound);
        SettingsGroup group(QStringLiteral("App"), plain);
        group.resize(420, group.sizeHint().height());
        group.show();
        // Activating the layout places the children at once, so the geometries read below are
        // final.
        group.layout()->activate();

        // The title alone, centred against the switch, 14 px in; the switch 14 px from the right.
        EXPECT_EQ(plain->detailLabel(), nullptr);
        const QRect title = plain->titleLabel().geometry();
        const QRect control = plain->settingsSwitch().geometry();
        // One pixel of slack, because the centre of a rectangle with an even height is rounded to
        // a whole pixel.
        EXPECT_LE(std::abs(title.center().y() - control.center().y()), 1);
        EXPECT_EQ(title.left(), SettingsSwitchRow::padding);
        // QRect::right() is the last column inside the rectangle, hence the extra 1. In a row 400
        // wide with the switch's right at 385, the gap is 400 - 385 - 1 = 14.
        EXPECT_EQ(plain->width() - control.right() - 1, SettingsSwitchRow::padding);

        // The group's title 13 px medium, 12 px above the box.
        EXPECT_EQ(group.titleLabel().font().pixelSize(), 13);
        EXPECT_EQ(group.titleLabel().font().weight(), QFont::Medium);
        // QRect::bottom() likewise lies inside the title. A title ending at 15 and a box starting
        // at 28 leave 28 - 15 - 1 = 12.
        EXPECT_EQ(group.box().top() - group.titleLabel().geometry().bottom() - 1, SettingsGroup::spacing);

        // A 1 px border of the primary colour at 0.11 on the window's background, no fill inside.
        const QImage drawn = group.grab().toImage();
        const QColor background = group.palette().color(QPalette::Window);
        const QColor border = overBackground(background, semanticColor(SemanticColor::primary, group),
                                             SettingsGroup::borderOpacity);
        // Half-way down the side, the samples stay clear of the box's corners.
        const int middle = group.box().center().y();
        EXPECT_TRUE(closeTo(drawn.pixelColor(group.box().left(), middle), border))
            << drawn.pixelColor(group.box().left(), middle).name().toStdString();
        EXPECT_TRUE(closeTo(drawn.pixelColor(group.box().right(), middle), border));
        EXPECT_TRUE(closeTo(drawn.pixelColor(group.box().center().x(), group.box().bottom()), border));
        // Two pixels in is past the 1 px line and still short of the row's 14 px padding, so
        // neither border nor text can colour this sample.
        EXPECT_TRUE(closeTo(drawn.pixelColor(group.box().left() + 2, middle), background));
    }
}

TEST_F(SettingsControls, ADetailShowsBelowTheTitleInSmallSecondaryText)
{
    SessionScenario scenario(QStringLiteral("ready"));
    SettingsSwitchRow row(scenario.session(), QStringLiteral("Auto-paste"),
                          QStringLiteral("Insert your transcript into the app you were using."),
                          &ProductPreferences::autoPaste);
    // At exactly the height the row asks for there is no spare space, so the gaps measured below
    // are the row's own.
    row.resize(420, row.sizeHint().height());
    row.show();
    ASSERT_NE(row.detailLabel(), nullptr);
    EXPECT_EQ(row.detailLabel()->font().pixelSize(), 11);
    EXPECT_EQ(row.detailLabel()->geometry().top() - row.titleLabel().geometry().bottom() - 1,
              SettingsSwitchRow::textSpacing);
    EXPECT_EQ(row.titleLabel().geometry().top(), SettingsSwitchRow::padding);
    EXPECT_EQ(row.height() - row.detailLabel()->geometry().bottom() - 1, SettingsSwitchRow::padding);
}
}
