// SPDX-License-Identifier: GPL-3.0-or-later
// The local speech model section over a real session, a real installer downloading through a fake
// transport and the section's own selection check.
#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisLocalIntegration/models/LocalModelCatalog.h>
#include <QuorvantisViews/controls/DisclosureButton.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/settings/LocalModelInstallStatus.h>
#include <QuorvantisViews/settings/LocalModelRow.h>
#include <QuorvantisViews/settings/LocalModelSetupRules.h>
#include <QuorvantisViews/settings/LocalModelSetupView.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/RegisteredViews.h>
#include <tests/support/views/SessionScenario.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace LocalModelSetupViewTest {
using Action = localModelSetup::RowAction;
using Check = LocalModelSelectionCheck::State;

// Installing a model and changing a preference are refused with different sentences, and the tests
// below tell by the wording which of the two the session turned down.
const QString kInstallBusy = QStringLiteral("Finish recording, retry transcription or updating before installing a model.");
const QString kPreferencesBusy =
    QStringLiteral("Finish recording, retry transcription or the account change before applying new preferences.");
// Expected both from the rule and from the section's description line once a check has found
// damage.
const QString kDamaged = QStringLiteral(
    "The selected model is missing or damaged. Repair downloads a verified copy; your recordings are kept.");

// The tests rely on the catalog's order: index 0 is the Fast model and index 1 the Balanced one.
const LocalModelDownload &catalogModel(int index)
{
    return LocalModelCatalog::models().at(index);
}

// ---- The rules, without a window.

TEST(LocalModelSetupRules, TheRowFollowsTheSelectionAndItsCheck)
{
    // The check counts for a selected model alone. An unselected row offers its download in all
    // three states, so a result that belongs to another model cannot change it.
    const struct {
        bool selected;
        Check check;
        Action action;
    } cases[] = {
        { false, Check::checking, Action::download }, { false, Check::ready, Action::download },
        { false, Check::needsRepair, Action::download }, { true, Check::checking, Action::checking },
        { true, Check::ready, Action::selected },        { true, Check::needsRepair, Action::repair },
    };
    for (const auto &row : cases)
        EXPECT_EQ(localModelSetup::rowAction(row.selected, row.check), row.action) << row.selected << int(row.check);
}

TEST(LocalModelSetupRules, TheCatalogRowsReadAsTheirModelsAndSizes)
{
    EXPECT_EQ(catalogModel(0).sizeLabel(), QStringLiteral("77.7 MB"));
    // The Fast size is written out to fix the format; the Balanced size is taken from the model,
    // so these cases do not depend on its number.
    const QString balancedSize = catalogModel(1).sizeLabel();
    // The size is part of the name where pressing the button would download, which includes a
    // repair. Checking and selected rows leave it out.
    const struct {
        Action action;
        int model;
        QString name;
    } cases[] = {
        { Action::download, 0, QStringLiteral("Download Fast model, 77.7 MB") },
        { Action::download, 1, QStringLiteral("Download Balanced model, ") + balancedSize },
        { Action::checking, 0, QStringLiteral("Checking Fast model") },
        { Action::selected, 0, QStringLiteral("Selected") },
        { Action::repair, 0, QStringLiteral("Download and repair Fast model, 77.7 MB") },
    };
    for (const auto &row : cases)
        EXPECT_EQ(localModelSetup::rowAccessibleName(row.action, catalogModel(row.model)), row.name);
    EXPECT_EQ(localModelSetup::modelDetail(catalogModel(0)),
              QStringLiteral("Smaller download. Good for quick notes. 77.7 MB \u00b7 Multilingual"));
    EXPECT_EQ(localModelSetup::modelDetail(catalogModel(1)),
              QStringLiteral("Larger model. May improve accuracy. ") + balancedSize + QStringLiteral(" \u00b7 Multilingual"));
    // Sizes are in decimal megabytes with one digit: 77,691,713 bytes are 77.69 million and read
    // "77.7 MB", and 38,845,856 read "38.8 MB". Units of 1024 would give about 74.1 for the total.
    EXPECT_EQ(localModelSetup::progressText(38'845'856, 77'691'713), QStringLiteral("38.8 MB of 77.7 MB"));
}

TEST(LocalModelSetupRules, OnlyTheInstalledNameSelectsACatalogModel)
{
    const LocalModelDownload &fast = catalogModel(0);
    // A folder and the model's installed name joined as text. The test writes no file there, since
    // the rule compares names and not contents.
    const QString installed = QStringLiteral("/state/Models/") + fast.installedName();
    const struct {
        const char *name;
        QString path;
        bool selected;
    } cases[] = {
        { "empty", QString(), false },
        { "installed", installed, true },
        // The name decides, wherever the file is.
        { "elsewhere", QStringLiteral("/tmp/") + fast.installedName(), true },
        { "bare file name", QStringLiteral("/models/ggml-tiny.bin"), false },
        { "other model", QStringLiteral("/state/Models/") + catalogModel(1).installedName(), false },
    };
    for (const auto &row : cases)
        EXPECT_EQ(localModelSetup::isSelected(fast, row.path), row.selected) << row.name;
    EXPECT_EQ(localModelSetup::selectedModel(LocalModelCatalog::models(), installed), fast);
    // A path that matches no catalog model gives nullopt, which is how a file of the user's own is
    // told from an installed model.
    EXPECT_EQ(localModelSetup::selectedModel(LocalModelCatalog::models(), QStringLiteral("/models/own.bin")), std::nullopt);
}

TEST(LocalModelSetupRules, TheStatusLineIsTheCheckUntilTheModelIsReadyThenTheSetup)
{
    const auto describing = [] { return QStringLiteral("Fast model with the included runtime."); };
    // The return type is spelled out because a body that does nothing but throw would be deduced
    // as void, which does not fit the QString the hook has to return.
    const auto failing = []() -> QString { throw UserFacingError(QStringLiteral("The local runtime is missing.")); };
    const struct {
        const char *name;
        // Without a value there is no check to report, as for a file of the user's own. The line
        // then goes straight to the setup, just as it does for a ready model.
        std::optional<Check> check;
        std::function<QString()> describe;
        QString line;
    } cases[] = {
        { "checking", Check::checking, describing, QStringLiteral("Checking the selected model\u2026") },
        { "needs repair", Check::needsRepair, describing, kDamaged },
        { "ready with the hook", Check::ready, describing, QStringLiteral("Fast model with the included runtime.") },
        { "ready with a failing hook", Check::ready, failing, QStringLiteral("The local runtime is missing.") },
        { "ready without a hook", Check::ready, {}, QStringLiteral("Local model selected.") },
        { "own model with the hook", std::nullopt, describing, QStringLiteral("Fast model with the included runtime.") },
        { "own model without a hook", std::nullopt, {}, QStringLiteral("Local model selected.") },
    };
    // The check is looked at first: the first two rows have a working hook, yet its text does not
    // appear. A hook that throws supplies its message as the line, and an empty one gives the
    // plain fallback.
    for (const auto &row : cases)
        EXPECT_EQ(localModelSetup::setupDescription(row.check, row.describe), row.line) << row.name;
}

// ---- The section.

class LocalModelSection : public DeterministicViewFixture {
protected:
    // The section over `state`, offering `models` (the catalog's unless given).
    void open(const QString &state, std::optional<QList<LocalModelDownload>> models = std::nullopt)
    {
        // Scenario, view and one settle, in that order. A test that has to prepare files or
        // preferences before the view exists makes the scenario itself and calls `makeView`.
        scenario = std::make_unique<SessionScenario>(state);
        makeView(std::move(models));
        settle();
    }

    // The section over the scenario as it is, shown but before the event loop has run.
    void makeView(std::optional<QList<LocalModelDownload>> models = std::nullopt)
    {
        scenario->session().onPreferencesChanged = [this](const ProductPreferences &) { ++applied; };
        // The context is changed before the view is built from it, so `includesLocalRuntime` has
        // to be set before the section is opened; setting it later has no effect on that view.
        ViewContext context = scenario->viewContext(desktop);
        context.includesLocalRuntime = includesLocalRuntime;
        view = std::make_unique<LocalModelSetupView>(scenario->session(), context,
                                                     models.value_or(LocalModelCatalog::models()));
        view->resize(560, view->sizeHint().height());
        view->show();
    }

    // The section over the scenario's small models.
    void openWithSmallModels(const QString &state) { open(state, SessionScenario::localModels()); }

    ProductSession &session() { return scenario->session(); }
    LocalModelInstaller &installer() { return scenario->modelInstaller(); }
    // The rows stand in the order of the models offered, so row 0 is the Fast model in these
    // tests.
    LocalModelRow &row(int index) const { return *view->rows().at(index); }

    // The condition holds from the start, so this waits for no particular state. Work that takes
    // longer, such as a download or a check, needs `waitFor`.
    void settle() { scenario->advanceUntil([] { return true; }); }

    // Settles once more after the condition is met, so that the widgets can catch up with the
    // state just reached. The assertion ends this helper, not the test that called it; `what`
    // names the wait that failed.
    void waitFor(const std::function<bool()> &reached, const char *what)
    {
        ASSERT_TRUE(scenario->advanceUntil(reached)) << what;
        settle();
    }

    // A missing result and the state `checking` both mean that there is no answer yet. This needs
    // a selected catalog model: with none, no result comes and the wait fails.
    void waitForCheck()
    {
        waitFor([this] { return view->selectionCheck().result() && view->selectionCheck().result()->state != Check::checking; },
                "the selection check ends");
    }

    // Sets the path through the session, without the file chooser.
    void setModelPath(const QString &path)
    {
        session().updatePreferences([&path](ProductPreferences &preferences) { preferences.localModelPath = path; });
        settle();
    }

    // Declared before the view so that it is destroyed after it; the view works on this scenario's
    // session.
    std::unique_ptr<SessionScenario> scenario;
    std::unique_ptr<LocalModelSetupView> view;
    int applied = 0;
    // Whether the build the section is in ships its own recognizer.
    bool includesLocalRuntime = true;
};

TEST_F(LocalModelSection, WithoutAModelEveryRowOffersItsDownload)
{
    open(QStringLiteral("local-without-model"));
    ASSERT_EQ(view->rows().size(), 2);
    EXPECT_EQ(row(0).action(), Action::download);
    EXPECT_EQ(row(0).button().text(), QStringLiteral("Download"));
    EXPECT_EQ(row(0).button().accessibleName(), QStringLiteral("Download Fast model, 77.7 MB"));
    EXPECT_EQ(row(1).button().accessibleName(), QStringLiteral("Download Balanced model, ") + catalogModel(1).sizeLabel());
    EXPECT_TRUE(row(0).button().isEnabled());
    EXPECT_FALSE(view->descriptionLine().isVisible());
    EXPECT_FALSE(view->installStatus().isVisible());
    // With no model chosen there is nothing to check, so the result is missing altogether, which
    // is different from a result that says ready.
    EXPECT_EQ(view->selectionCheck().result(), std::nullopt);
    EXPECT_EQ(view->customModelLine().text(), QStringLiteral("No custom model selected"));
    EXPECT_EQ(view->runtimeLine().text(), QStringLiteral("Using the included local runtime"));
    EXPECT_FALSE(view->advanced());
    EXPECT_FALSE(view->advancedPanel().isVisible());
}

TEST_F(LocalModelSection, AFileOfTheUsersOwnOffersDownloadsAndDescribesTheSetup)
{
    // The scenario's model is /models/ggml-base.en.bin, not named like a catalog model.
    open(QStringLiteral("ready"));
    // A model is in use here, but no row claims to be selected, because its file name is not that
    // of a catalog model.
    EXPECT_EQ(row(0).action(), Action::download);
    EXPECT_EQ(row(1).action(), Action::download);
    EXPECT_EQ(view->selectionCheck().result(), std::nullopt);
    EXPECT_TRUE(view->descriptionLine().isVisible());
    EXPECT_EQ(view->descriptionLine().text(), QStringLiteral("Local model selected."));
    EXPECT_EQ(view->customModelLine().text(), QStringLiteral("ggml-base.en.bin"));

    // The hook is set on a section that is already open. The new path that follows changes the
    // preferences, and the line then comes from the hook, with that path in it.
    session().localSetupDescription = [](const ProductPreferences &preferences) {
        return QStringLiteral("Using %1.").arg(preferences.localModelPath);
    };
    setModelPath(QStringLiteral("/models/other.bin"));
    EXPECT_EQ(view->descriptionLine().text(), QStringLiteral("Using /models/other.bin."));
}

TEST_F(LocalModelSection, AnInstalledCatalogNameIsCheckedThenOffersRepairWhenItIsDamaged)
{
    // `open` is not used here, because the file and the preference have to be in place before the
    // view is made, and the view has to be looked at before anything settles.
    scenario = std::make_unique<SessionScenario>(QStringLiteral("local-without-model"));
    const LocalModelDownload &fast = catalogModel(0);
    const QString path = scenario->installedPath(fast);
    // Creates the folder of the installed model first, since writing a file does not create its
    // parents.
    QDir().mkpath(QFileInfo(path).path());
    // The name is the catalog's but the contents are 11 bytes of text. The row therefore counts as
    // selected by its name, and it is the check that finds the damage.
    writeFile(path, QByteArray("not a model"));
    session().updatePreferences([&path](ProductPreferences &preferences) { preferences.localModelPath = path; });
    // A section made with the model selected has no answer yet: the row shows its indicator and
    // the line says so until the first check ends.
    makeView();
    EXPECT_EQ(row(0).action(), Action::checking);
    EXPECT_EQ(row(0).actionWidget().accessibleName(), QStringLiteral("Checking Fast model"));
    EXPECT_EQ(view->descriptionLine().text(), QStringLiteral("Checking the selected model\u2026"));
    EXPECT_EQ(row(1).action(), Action::download);
    EXPECT_EQ(view->customModelLine().text(), fast.installedName());

    waitForCheck();
    // The model remains the selected one after a failed check: the row turns from checking to
    // repair, not back to a first download.
    EXPECT_EQ(row(0).action(), Action::repair);
    EXPECT_EQ(row(0).button().text(), QStringLiteral("Repair"));
    EXPECT_EQ(row(0).button().accessibleName(), QStringLiteral("Download and repair Fast model, 77.7 MB"));
    EXPECT_EQ(view->descriptionLine().text(), kDamaged);
}

TEST_F(LocalModelSection, AnIntactModelIsSelectedAndChoosingAnotherFileForgetsTheCheck)
{
    // The small models stand in for the catalog's, so the check has an intact file of modest size
    // to read.
    openWithSmallModels(QStringLiteral("local-model-selected"));
    waitForCheck();
    EXPECT_EQ(row(0).action(), Action::selected);
    EXPECT_EQ(row(0).actionWidget().accessibleName(), QStringLiteral("Selected"));
    EXPECT_EQ(view->descriptionLine().text(), QStringLiteral("Local model selected."));

    // "own.bin" is no installed name, so no catalog model is selected any more and the old result
    // has nothing left to describe.
    setModelPath(QStringLiteral("/models/own.bin"));
    waitFor([this] { return !view->selectionCheck().result(); }, "the check forgets its result");
    EXPECT_EQ(row(0).action(), Action::download);
}

TEST_F(LocalModelSection, ADownloadRunsToTheSelectedModelWithItsProgressAndLocksTheOtherActions)
{
    openWithSmallModels(QStringLiteral("local-without-model"));
    const LocalModelDownload &fast = SessionScenario::localModels().first();
    // The transport serves the exact contents of this model, as anything else would end in a
    // damaged or failed install.
    scenario->modelTransport().bytes = SessionScenario::localModelBytes(fast);
    // Pieces of 262,144 bytes, so a model larger than that arrives in several steps and the bar
    // has values in between to record.
    scenario->modelTransport().pieceSize = 256 * 1024;
    QList<int> values;
    QStringList counters;
    bool lockedWhileBusy = true;
    bool sawVerifying = false;
    QObject::connect(&view->installStatus().progressBar(), &QProgressBar::valueChanged, view.get(), [&](int value) {
        values.append(value);
    });
    QObject::connect(&installer(), &LocalModelInstaller::stateChanged, view.get(), [&] {
        // Delivers the events already queued before the counter is read, so that widgets updated
        // through the event queue show the state just reported and not the one before.
        QCoreApplication::sendPostedEvents();
        if (!installer().state().isBusy())
            return;
        // Verifying passes before the test can look for it, so it is noted as it happens and stays
        // noted.
        sawVerifying = sawVerifying || installer().state().stateCase() == ModelInstallState::Case::verifying;
        counters.append(view->installStatus().counter().text());
    });

    row(0).button().click();
    settle();
    EXPECT_TRUE(view->installStatus().isVisible());
    // Everything that would start or change a model waits for the install.
    const auto locked = [this] {
        return !row(0).button().isEnabled() && !row(1).button().isEnabled() && !view->advancedButton().isEnabled();
    };
    EXPECT_TRUE(locked());
    // The start itself was checked just above; from here on, the lock is tested at the busy states
    // that are reported. One unlocked moment is enough to leave the flag false.
    QObject::connect(&installer(), &LocalModelInstaller::stateChanged, view.get(), [&] {
        QCoreApplication::sendPostedEvents();
        if (installer().state().isBusy())
            lockedWhileBusy = lockedWhileBusy && locked();
    });

    // Waits for the row and not for the installer, because the end of the download is not the end
    // of the work: the new path must also be saved and the model checked before the row reads
    // selected.
    waitFor([this] { return row(0).action() == Action::selected; }, "the installed model is checked and selected");
    EXPECT_EQ(session().preferences().localModelPath, scenario->installedPath(fast));
    EXPECT_FALSE(view->installStatus().isVisible());
    EXPECT_TRUE(lockedWhileBusy);
    EXPECT_TRUE(sawVerifying);
    ASSERT_FALSE(values.isEmpty());
    // The bar may stand still but must not run backwards, and its last value is the full size in
    // bytes.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.last(), view->installStatus().progressBar().maximum());
    EXPECT_EQ(view->installStatus().progressBar().maximum(), fast.byteCount);
    // The counter has to reach the full size while the installer is still busy, since the texts
    // are collected in busy states alone.
    EXPECT_TRUE(counters.contains(localModelSetup::progressText(fast.byteCount, fast.byteCount)));
    EXPECT_TRUE(row(1).button().isEnabled());
    EXPECT_TRUE(view->advancedButton().isEnabled());
}

TEST_F(LocalModelSection, CancellingADownloadHidesTheStatusAndUnlocksTheActions)
{
    openWithSmallModels(QStringLiteral("local-model-downloading"));
    // The scenario starts with a download already under way, so the bar and the counter can be
    // compared with the installer's own numbers.
    const LocalModelInstallStatus &status = view->installStatus();
    ASSERT_TRUE(status.isVisible());
    EXPECT_TRUE(status.cancelDownloadButton().isVisible());
    EXPECT_EQ(status.progressBar().accessibleName(), QStringLiteral("Model download progress"));
    EXPECT_EQ(status.progressBar().value(), installer().state().received());
    EXPECT_EQ(status.counter().text(), localModelSetup::progressText(installer().state().received(), installer().state().total()));
    EXPECT_FALSE(view->advancedButton().isEnabled());

    status.cancelDownloadButton().click();
    settle();
    // Cancelling leads back to idle and not to a failure, so no sentence is left behind and the
    // status can go.
    EXPECT_EQ(installer().state(), ModelInstallState::idle());
    EXPECT_FALSE(status.isVisible());
    EXPECT_TRUE(row(0).button().isEnabled());
    EXPECT_TRUE(view->advancedButton().isEnabled());
    // The transport was still holding the transfer when it was cancelled. It is let go last, so
    // that nothing checked above depends on it.
    scenario->modelTransport().release();
}

TEST_F(LocalModelSection, AFailedDownloadShowsTheInstallersSentenceInOrangeUntilTheNextInstall)
{
    openWithSmallModels(QStringLiteral("local-model-failed"));
    const SecondaryLabel &failure = view->installStatus().failure();
    ASSERT_TRUE(failure.isVisible());
    // The installer's message is shown unchanged. The next line is needed because two empty texts
    // would be equal as well.
    EXPECT_EQ(failure.text(), installer().state().message());
    EXPECT_FALSE(failure.text().isEmpty());
    // The colour is resolved for this very label, so the comparison follows the palette and theme
    // it has.
    EXPECT_EQ(failure.palette().color(QPalette::WindowText), semanticColor(SemanticColor::orange, failure));
    EXPECT_TRUE(failure.textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(row(0).button().isEnabled());

    // Without the error the next attempt gets going, and holding the transport keeps it in
    // progress while the status is looked at.
    scenario->modelTransport().error = nullptr;
    scenario->modelTransport().held = true;
    row(0).button().click();
    settle();
    // The old sentence goes as soon as a new install starts, not when one succeeds.
    EXPECT_FALSE(failure.isVisible());
    EXPECT_TRUE(view->installStatus().cancelDownloadButton().isVisible());
    scenario->modelTransport().release();
    // Waits for the install to end so that it is not still running when the test closes. Its
    // outcome is not asked for here.
    waitFor([this] { return !installer().state().isBusy(); }, "the install ends");
}

TEST_F(LocalModelSection, RepairingTheSelectedModelChecksItAgainThoughThePathStays)
{
    openWithSmallModels(QStringLiteral("local-model-damaged"));
    waitForCheck();
    ASSERT_EQ(row(0).action(), Action::repair);
    const QString path = session().preferences().localModelPath;
    // A copy, since the view's own inspection changes with the repair and the two are compared
    // afterwards.
    const LocalModelSetupView::Inspection before = view->inspection();
    // The bytes served are now the intact ones, so the downloaded copy can pass the check that the
    // present file fails.
    scenario->modelTransport().bytes = SessionScenario::localModelBytes(SessionScenario::localModels().first());

    row(0).button().click();
    waitFor([this] { return row(0).action() == Action::selected; }, "the repaired model is checked again");
    EXPECT_EQ(session().preferences().localModelPath, path);
    EXPECT_EQ(view->inspection().path, before.path);
    // The repaired file has the same path as the damaged one, so the path alone would give no
    // reason to check again. The changed revision makes the inspection a different one.
    EXPECT_NE(view->inspection().installedRevision, before.installedRevision);
}

TEST_F(LocalModelSection, AnInstallRefusedWhileRecordingLeavesTheInstallerIdle)
{
    open(QStringLiteral("recording"));
    // The button still takes the click while recording; it is the session that refuses, before the
    // installer changes state or the transport gets a call.
    row(0).button().click();
    settle();
    EXPECT_EQ(installer().state(), ModelInstallState::idle());
    EXPECT_FALSE(view->installStatus().isVisible());
    EXPECT_EQ(session().errorMessage(), kInstallBusy);
    EXPECT_EQ(scenario->modelTransport().calls, 0);
}

TEST_F(LocalModelSection, AdvancedChoosesAModelAndARuntimeOfTheUsersOwn)
{
    open(QStringLiteral("local-without-model"));
    view->advancedButton().click();
    EXPECT_TRUE(view->advanced());
    EXPECT_TRUE(view->advancedPanel().isVisible());
    // No runtime of the user's own is set yet, so there is nothing to return from.
    EXPECT_FALSE(view->useIncludedRuntimeButton().isVisible());

    // A dismissed chooser changes and says nothing.
    view->chooseModelButton().click();
    settle();
    // The chooser did open once, so the unchanged preferences come from dismissing it and not from
    // a button that did nothing.
    EXPECT_EQ(scenario->fileChooser().titles.size(), 1);
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(session().errorMessage(), std::nullopt);

    // The answer is the path that the fake chooser hands back. The preference keeps the whole
    // path, while the line shows the file name alone.
    scenario->fileChooser().answer = QStringLiteral("/home/avery/models/ggml-large-v3.bin");
    view->chooseModelButton().click();
    settle();
    EXPECT_EQ(session().preferences().localModelPath, QStringLiteral("/home/avery/models/ggml-large-v3.bin"));
    EXPECT_EQ(view->customModelLine().text(), QStringLiteral("ggml-large-v3.bin"));

    scenario->fileChooser().answer = QStringLiteral("/opt/whisper/bin/whisper-cli");
    view->chooseRuntimeButton().click();
    settle();
    EXPECT_EQ(session().preferences().localExecutablePath, QStringLiteral("/opt/whisper/bin/whisper-cli"));
    EXPECT_EQ(view->runtimeLine().text(), QStringLiteral("whisper-cli"));
    EXPECT_TRUE(view->useIncludedRuntimeButton().isVisible());

    view->useIncludedRuntimeButton().click();
    settle();
    // An empty path is what stands for the included runtime; going back clears the preference
    // instead of storing a path.
    EXPECT_EQ(session().preferences().localExecutablePath, QString());
    EXPECT_EQ(view->runtimeLine().text(), QStringLiteral("Using the included local runtime"));
    EXPECT_FALSE(view->useIncludedRuntimeButton().isVisible());
    // The model, the runtime and the return to the included runtime make three changes; the
    // dismissed chooser added none.
    EXPECT_EQ(applied, 3);
}

// A build without a recognizer of its own says none is chosen and offers none to go back to.
TEST_F(LocalModelSection, WithoutAnIncludedRuntimeNoneIsClaimedOrOffered)
{
    // Set before `open`, because the view takes the value from its context when it is made.
    includesLocalRuntime = false;
    open(QStringLiteral("local-without-model"));
    view->advancedButton().click();
    EXPECT_EQ(view->runtimeLine().text(), QStringLiteral("No local runtime chosen"));

    scenario->fileChooser().answer = QStringLiteral("/opt/whisper/bin/whisper-cli");
    view->chooseRuntimeButton().click();
    settle();
    EXPECT_EQ(view->runtimeLine().text(), QStringLiteral("whisper-cli"));
    // In a build with its own recognizer a chosen runtime brings this button up. Here clearing the
    // choice would leave no runtime at all, so it stays hidden.
    EXPECT_FALSE(view->useIncludedRuntimeButton().isVisible());
}

// The first line asks only an account that is not signed in to sign in.
TEST_F(LocalModelSection, TheIntroductionFollowsTheSignIn)
{
    open(QStringLiteral("local-without-model"));
    EXPECT_EQ(view->introductionLine().text(),
              QStringLiteral("Download a speech model once and record offline. No card required."));
    // An account with nothing filled in counts as not signed in, and the open section changes its
    // sentence without being made again.
    session().setAccount(ProductAccount {});
    settle();
    EXPECT_EQ(view->introductionLine().text(), QStringLiteral("Sign in to your free account, then download a speech "
                                                              "model once and record offline. No card required."));
}

TEST_F(LocalModelSection, ARefusedChoiceShowsTheSessionsSentenceAndKeepsThePath)
{
    open(QStringLiteral("recording"));
    const QString path = session().preferences().localModelPath;
    scenario->fileChooser().answer = QStringLiteral("/home/avery/models/ggml-large-v3.bin");
    // Calls the action directly, so the advanced panel need not be opened first.
    view->chooseCustomModel();
    settle();
    // Choosing a file is a change of preferences, not an install, so the refusal is the one for
    // preferences.
    EXPECT_EQ(session().errorMessage(), kPreferencesBusy);
    EXPECT_EQ(session().preferences().localModelPath, path);
    EXPECT_EQ(view->customModelLine().text(), QStringLiteral("ggml-base.en.bin"));
}

TEST_F(LocalModelSection, TheTextsAndLinksSayWhereModelsComeFrom)
{
    open(QStringLiteral("ready"));
    // Collects the texts of all labels at any depth, so the test asks that a sentence is present
    // and not which label holds it.
    QStringList texts;
    for (QLabel *label : view->findChildren<QLabel *>())
        texts.append(label->text());
    // Signed in: nobody is asked to sign in.
    EXPECT_TRUE(texts.contains(QStringLiteral("Download a speech model once and record offline. No card required.")));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Model downloads come from Hugging Face. Live transcription runs on this computer; your audio stays local.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Whisper by OpenAI")));
    EXPECT_EQ(view->sourceLink().title(), QStringLiteral("Model source"));
    EXPECT_EQ(view->licenseLink().title(), QStringLiteral("MIT license"));
    view->sourceLink().click();
    view->licenseLink().click();
    // The fake opener records the addresses in the order of the clicks, so a swap of the two links
    // would fail here.
    EXPECT_EQ(scenario->urlOpener().opened, (QList<QUrl> { LocalModelCatalog::sourceURL(), LocalModelCatalog::licenseURL() }));
}

TEST_F(LocalModelSection, TheSectionIsNamedAndWalkedInReadingOrder)
{
    SessionScenario host(QStringLiteral("local-model-downloading"));
    const std::unique_ptr<QWidget> page =
        makeRegisteredView(QStringLiteral("local-model-setup"), host, host.viewContext(desktop));
    ASSERT_NE(page, nullptr);
    page->resize(640, 720);
    EXPECT_EQ(auditAccessibility(*page), QStringList());
    // Taken from the scenario's small models and not from the catalog, since those are the ones
    // whose sizes this page shows.
    const QString balancedSize = SessionScenario::localModels().at(1).sizeLabel();
    // While downloading the row buttons and "Advanced" are disabled, so Tab skips them.
    EXPECT_TRUE(walksInOrder(*page, { QStringLiteral("Cancel download"), QStringLiteral("Model source"),
                                      QStringLiteral("MIT license") }));
    host.modelTransport().release();
    // The buttons are enabled again once the installer is no longer busy, so the second walk has
    // to wait for that.
    ASSERT_TRUE(host.advanceUntil([&host] { return !host.modelInstaller().state().isBusy(); }));
    // Lets the page take in the installer's final state before the panel is opened and walked.
    QCoreApplication::sendPostedEvents();
    page->findChild<LocalModelSetupView *>()->setAdvanced(true);
    // Opening the panel brings in controls that were hidden during the first audit, so the page is
    // audited again.
    EXPECT_EQ(auditAccessibility(*page), QStringList());
    // Focus stayed by the links when the cancel button went.
    EXPECT_TRUE(walksInOrder(*page, { QStringLiteral("Model source"), QStringLiteral("MIT license"),
                                      QStringLiteral("Advanced"), QStringLiteral("Choose custom model\u2026"),
                                      QStringLiteral("Choose custom runtime\u2026"),
                                      QStringLiteral("Download Balanced model, ") + balancedSize }));
}
}
