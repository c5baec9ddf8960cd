// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted provider and model section over a real session and its catalog store, whose loader
// the scenario scripts.
#include <QuorvantisViews/settings/HostedTranscriptionRules.h>
#include <QuorvantisViews/settings/HostedTranscriptionSettings.h>
#include <QuorvantisViews/settings/SettingsPicker.h>
#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/RegisteredViews.h>
#include <tests/support/views/SessionScenario.h>

#include <QPushButton>
#include <QStandardItemModel>

namespace HostedTranscriptionSettingsTest {
using hostedTranscription::PickerItem;
using Provider = HostedProviderCatalog::Provider;

// The rule cases and the section over a lost provider both expect this sentence, so the window is
// held to the same wording as the rule behind its detail line.
const QString kUnavailableProvider =
    QStringLiteral("The selected provider is unavailable. Choose Recommended or another provider.");
const QString kLoadFailed = QStringLiteral("Could not load hosted models. Retry when your connection is available.");
// This one is read from the session's errorMessage, not from a widget of the section.
const QString kPreferencesBusy =
    QStringLiteral("Finish recording, retry transcription or the account change before applying new preferences.");

// An argument left out or given as nullopt leaves that choice unset, which the rules below treat
// as following the recommendation.
ProductPreferences saved(std::optional<QString> provider, std::optional<QString> model = std::nullopt)
{
    ProductPreferences preferences;
    preferences.hostedProvider = std::move(provider);
    preferences.hostedModel = std::move(model);
    return preferences;
}

// ---- The rules, without a window.

TEST(HostedTranscriptionRules, TheProviderPickerOffersTheRecommendationEachProviderAndALostSelection)
{
    const HostedProviderCatalog catalog = SessionScenario::hostedCatalog(true);
    // An item is a title, the id it stores and whether it can be chosen. The recommendation stores
    // an empty id, and Legacy Engine is listed but cannot be picked.
    const QList<PickerItem> offered {
        { QStringLiteral("Recommended \u00b7 Quick Stream"), QString() },
        { QStringLiteral("Quick Stream"), QStringLiteral("quick") },
        { QStringLiteral("Batch Files"), QStringLiteral("batch") },
        { QStringLiteral("Legacy Engine"), QStringLiteral("legacy"), false },
    };
    EXPECT_EQ(hostedTranscription::providerItems(catalog, saved(std::nullopt)), offered);
    // A saved provider that the catalog has adds no row: the list for "batch" equals the list
    // without any choice.
    EXPECT_EQ(hostedTranscription::providerItems(catalog, saved(QStringLiteral("batch"))), offered);
    // A saved id the catalog lacks gets one more row at the end. It keeps the id "retired" as its
    // value, so the picker can still show the selection, but it is disabled so it cannot be chosen
    // afresh.
    QList<PickerItem> withLost = offered;
    withLost.append({ QStringLiteral("Unavailable selection"), QStringLiteral("retired"), false });
    EXPECT_EQ(hostedTranscription::providerItems(catalog, saved(QStringLiteral("retired"))), withLost);
    // A provider without a name goes by its id; a catalog without providers recommends no one.
    HostedProviderCatalog unnamed = catalog;
    // The first provider is the recommended one here, so taking its name away shows in the title
    // of the first row, which falls back to "quick".
    unnamed.providers[0].name = std::nullopt;
    EXPECT_EQ(hostedTranscription::providerItems(unnamed, saved(std::nullopt)).first().title, QStringLiteral("Recommended \u00b7 quick"));
    EXPECT_EQ(hostedTranscription::providerItems(HostedProviderCatalog {}, saved(std::nullopt)),
              (QList<PickerItem> { { QStringLiteral("Recommended"), QString() } }));
}

// Each case is resolved to a provider first, and that result, not the catalog, is what the models,
// the enabled state and the detail line are worked out from. The preferences come in again for the
// models alone, to find a lost selection.
TEST(HostedTranscriptionRules, TheResolvedProviderDrivesTheModelsAndTheDetail)
{
    // Held as an optional so that the rows can copy it into the same field that the "no catalog"
    // row leaves empty.
    const std::optional<HostedProviderCatalog> catalog = SessionScenario::hostedCatalog(true);
    const struct {
        const char *name;
        std::optional<HostedProviderCatalog> catalog;
        ProductPreferences preferences;
        std::optional<QString> provider;
        QStringList models;
        bool enabled;
        QString detail;
    } cases[] = {
        { "no catalog", std::nullopt, saved(QStringLiteral("quick")), std::nullopt, { QStringLiteral("Recommended") }, false,
          kUnavailableProvider },
        { "recommended", catalog, saved(std::nullopt), QStringLiteral("quick"),
          { QStringLiteral("Recommended \u00b7 Standard"), QStringLiteral("Standard"), QStringLiteral("Large") }, true,
          QStringLiteral("Live transcript while you record.") },
        { "saved", catalog, saved(QStringLiteral("batch")), QStringLiteral("batch"),
          { QStringLiteral("Recommended \u00b7 Standard"), QStringLiteral("Standard"), QStringLiteral("Large") }, true,
          QStringLiteral("Your transcript appears when recording finishes.") },
        { "not ready", catalog, saved(QStringLiteral("legacy")), QStringLiteral("legacy"),
          { QStringLiteral("Recommended \u00b7 Standard"), QStringLiteral("Standard"), QStringLiteral("Large") }, false,
          QStringLiteral("Currently unavailable. Choose another provider or use free local recording.") },
        { "lost provider and model", catalog, saved(QStringLiteral("retired"), QStringLiteral("retired-1")), std::nullopt,
          { QStringLiteral("Recommended"), QStringLiteral("Unavailable selection") }, false, kUnavailableProvider },
        { "lost model", catalog, saved(QStringLiteral("quick"), QStringLiteral("gone")), QStringLiteral("quick"),
          { QStringLiteral("Recommended \u00b7 Standard"), QStringLiteral("Standard"), QStringLiteral("Large"),
            QStringLiteral("Unavailable selection") },
          true, QStringLiteral("Live transcript while you record.") },
    };
    for (const auto &row : cases) {
        // No saved provider resolves to the recommended "quick", but a saved "retired" resolves to
        // nothing. A lost choice is not silently replaced by the recommendation.
        const std::optional<Provider> provider = hostedTranscription::resolvedProvider(row.catalog, row.preferences);
        EXPECT_EQ(provider ? std::optional(provider->id) : std::nullopt, row.provider) << row.name;
        QStringList titles;
        // The lost model is added even when no provider resolved: "retired" with "retired-1" gives
        // "Recommended" and then "Unavailable selection".
        for (const PickerItem &item : hostedTranscription::modelItems(provider, row.preferences))
            titles.append(item.title);
        EXPECT_EQ(titles, row.models) << row.name;
        // Having models to list is not enough to enable the picker. "legacy" lists three titles
        // yet stays disabled because it is not ready, while a lost model under "quick" leaves it
        // enabled so that another can be chosen.
        EXPECT_EQ(hostedTranscription::modelPickerEnabled(provider), row.enabled) << row.name;
        EXPECT_EQ(hostedTranscription::detailLine(provider), row.detail) << row.name;
    }
    // A copy of the first provider with nothing but its mode changed, so the different sentence
    // can come from the mode alone.
    Provider segmented = catalog->providers[0];
    segmented.transcriptionMode = QStringLiteral("segmented");
    EXPECT_EQ(hostedTranscription::detailLine(segmented), QStringLiteral("Transcribes in short audio segments."));
    // Without models or a default there is nothing to recommend by name.
    Provider bare = catalog->providers[1];
    bare.models.clear();
    bare.defaultModel = std::nullopt;
    EXPECT_EQ(hostedTranscription::modelItems(bare, saved(std::nullopt)),
              (QList<PickerItem> { { QStringLiteral("Recommended"), QString() } }));
}

// The cases fix which reason wins when several apply. Loading comes before a saved choice, being
// signed out comes before a saved choice, and a saved choice comes before the recommendation. A
// model saved without a provider, as with "large", counts as a choice too.
TEST(HostedTranscriptionRules, WithoutACatalogTheLineSaysWhy)
{
    const struct {
        bool loading;
        bool signedIn;
        ProductPreferences preferences;
        QString text;
    } cases[] = {
        { true, true, saved(QStringLiteral("quick")), QStringLiteral("Loading transcription models\u2026") },
        { false, false, saved(std::nullopt), QStringLiteral("Sign in to choose hosted models.") },
        { false, false, saved(QStringLiteral("quick")), QStringLiteral("Sign in to choose hosted models.") },
        { false, true, saved(QStringLiteral("quick")), QStringLiteral("Load available models to use your selection.") },
        { false, true, saved(std::nullopt, QStringLiteral("large")), QStringLiteral("Load available models to use your selection.") },
        { false, true, saved(std::nullopt), QStringLiteral("Using the service recommendation.") },
    };
    for (const auto &row : cases)
        EXPECT_EQ(hostedTranscription::withoutCatalogText(row.loading, row.signedIn, row.preferences), row.text);
}

// ---- The section.

class HostedSection : public DeterministicViewFixture {
protected:
    // Showing the view is part of the setup, because the section asks for its catalog when it is
    // shown. The view therefore exists and is visible before the wait for the load begins.
    void open(const QString &state)
    {
        scenario = std::make_unique<SessionScenario>(state);
        // Attached before the view is made, so a preference change caused by making or showing it
        // would be counted as well.
        scenario->session().onPreferencesChanged = [this](const ProductPreferences &) { ++applied; };
        view = std::make_unique<HostedTranscriptionSettings>(scenario->session(), scenario->viewContext(desktop));
        view->resize(560, view->sizeHint().height());
        view->show();
        settle();
    }

    ProductSession &session() { return scenario->session(); }
    // Waits for the catalog load to end, well or badly. A scenario that keeps its load open would
    // never meet that, so `held` lets the wait finish while the load is still running.
    void settle() { scenario->advanceUntil([this] { return !session().hostedProviders().isLoading() || held; }); }

    // Marks disabled rows in the text, so that one list comparison covers the titles, their order
    // and what can be chosen. The picker's model has to be a QStandardItemModel, as the result of
    // the cast is used directly.
    QStringList items(SettingsPicker &picker) const
    {
        QStringList titles;
        for (int index = 0; index < picker.count(); ++index) {
            const bool enabled = qobject_cast<QStandardItemModel *>(picker.model())->item(index)->isEnabled();
            titles.append(picker.itemText(index) + (enabled ? QString() : QStringLiteral(" (disabled)")));
        }
        return titles;
    }

    // Acts like a user picking a row. Setting the index from code does not emit `activated`, which
    // Qt keeps for a user's choice, so the signal is sent by hand afterwards.
    void choose(SettingsPicker &picker, const QString &value)
    {
        // Looks the row up by its stored id, not its title. An id that is not listed gives -1 and
        // fails the check below, which leaves this helper but not the test that called it.
        const int index = picker.findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        picker.setCurrentIndex(index);
        Q_EMIT picker.activated(index);
        settle();
    }

    // Changes the preferences through the session without touching a picker. Both fields are
    // written, so leaving out the model clears a model saved earlier.
    void savePreferences(std::optional<QString> provider, std::optional<QString> model = std::nullopt)
    {
        session().updatePreferences([&](ProductPreferences &preferences) {
            preferences.hostedProvider = provider;
            preferences.hostedModel = model;
        });
        settle();
    }

    // Declared before the view so that it is destroyed after it: members go in reverse order, and
    // the view is built over this scenario's session.
    std::unique_ptr<SessionScenario> scenario;
    std::unique_ptr<HostedTranscriptionSettings> view;
    int applied = 0;
    // Has to be set before `open`, which already settles once.
    bool held = false;
};

TEST_F(HostedSection, SignedOutWithoutAChoiceItOnlyAsksToSignIn)
{
    open(QStringLiteral("hosted-signed-out"));
    EXPECT_FALSE(view->catalogRows().isVisible());
    EXPECT_TRUE(view->noCatalogRow().isVisible());
    EXPECT_EQ(view->statusText().text(), QStringLiteral("Sign in to choose hosted models."));
    EXPECT_FALSE(view->loadingIndicator().isVisible());
    EXPECT_FALSE(view->statusRecommendedButton().isVisible());
    EXPECT_FALSE(view->errorRow().isVisible());
    // Showing the section while signed out starts no load at all.
    EXPECT_EQ(scenario->hostedLoads(), 0);
}

TEST_F(HostedSection, WhileLoadingAnIndicatorAndThenThePickers)
{
    // The scenario keeps this load running until it is told to finish, so `open` must not wait for
    // its end.
    held = true;
    open(QStringLiteral("hosted-loading"));
    EXPECT_TRUE(view->loadingIndicator().isVisible());
    EXPECT_EQ(view->statusText().text(), QStringLiteral("Loading transcription models\u2026"));
    // The showing asked for a reload, which joined the running load.
    EXPECT_EQ(scenario->hostedLoads(), 1);
    scenario->finishHostedLoad();
    // Cleared so that the next settle waits for the load to end again instead of returning at
    // once.
    held = false;
    settle();
    EXPECT_TRUE(view->catalogRows().isVisible());
    EXPECT_FALSE(view->noCatalogRow().isVisible());
}

TEST_F(HostedSection, SignedInWithASavedChoiceButNoCatalogOffersTheRecommendation)
{
    open(QStringLiteral("hosted-load-failed"));
    // The same failed load reads differently once a choice is saved: without one, the service's
    // recommendation applies and there is nothing to go back from.
    EXPECT_EQ(view->statusText().text(), QStringLiteral("Using the service recommendation."));
    savePreferences(QStringLiteral("quick"), QStringLiteral("quick-large"));
    EXPECT_EQ(view->statusText().text(), QStringLiteral("Load available models to use your selection."));
    ASSERT_TRUE(view->statusRecommendedButton().isVisible());
    // Saving the choice above went through the session too, so the count starts again to cover the
    // button alone.
    applied = 0;
    view->statusRecommendedButton().click();
    settle();
    // One change clears the provider and the model together; two separate updates would count 2.
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(session().preferences().hostedProvider, std::nullopt);
    EXPECT_EQ(session().preferences().hostedModel, std::nullopt);
    EXPECT_FALSE(view->statusRecommendedButton().isVisible());
}

TEST_F(HostedSection, AFailedLoadShowsItsSentenceAndRetryForcesAReload)
{
    open(QStringLiteral("hosted-load-failed"));
    EXPECT_TRUE(view->noCatalogRow().isVisible());
    ASSERT_TRUE(view->errorRow().isVisible());
    EXPECT_EQ(view->errorText().text(), kLoadFailed);
    // Opening the section has already loaded at least once, so the retry is measured from here.
    const int loads = scenario->hostedLoads();
    view->retryButton().click();
    settle();
    EXPECT_EQ(scenario->hostedLoads(), loads + 1);
}

TEST_F(HostedSection, AFailedReloadAfterAGoodOneLeavesNoPickers)
{
    open(QStringLiteral("hosted-loaded"));
    ASSERT_TRUE(view->catalogRows().isVisible());
    // The `co_return` after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is then carried by the task to whoever awaits it; in a plain function it would
    // escape from the call itself.
    session().hostedProviders().setLoader([](QString) -> QCoro::Task<HostedProviderCatalog> {
        throw std::runtime_error("gone");
        co_return HostedProviderCatalog {};
    });
    session().hostedProviders().refresh(true);
    settle();
    // The catalog from the good load is not kept on screen. The failure puts the section back in
    // its state without a catalog, with the error showing.
    EXPECT_FALSE(view->catalogRows().isVisible());
    EXPECT_TRUE(view->noCatalogRow().isVisible());
    EXPECT_TRUE(view->errorRow().isVisible());
}

TEST_F(HostedSection, ShowingTheSectionReloadsTheCatalog)
{
    open(QStringLiteral("hosted-loaded"));
    const int loads = scenario->hostedLoads();
    // Hidden first because showing a widget that is already visible sends no show event, and so
    // would ask for nothing.
    view->hide();
    view->show();
    settle();
    // A catalog that is already there does not spare the load: one showing means one more.
    EXPECT_EQ(scenario->hostedLoads(), loads + 1);
    EXPECT_TRUE(view->catalogRows().isVisible());
}

TEST_F(HostedSection, ThePickersListTheCatalogAndChoosingAProviderResetsTheModel)
{
    open(QStringLiteral("hosted-loaded"));
    SettingsPicker &providers = view->providerPicker();
    SettingsPicker &models = view->modelPicker();
    EXPECT_TRUE(providers.isVisible());
    EXPECT_FALSE(view->providerText().isVisible());
    EXPECT_EQ(items(providers), (QStringList { QStringLiteral("Recommended \u00b7 Quick Stream"), QStringLiteral("Quick Stream"),
                                               QStringLiteral("Batch Files"), QStringLiteral("Legacy Engine (disabled)") }));
    // Row 0 is the recommendation, the current row while no provider is saved.
    EXPECT_EQ(providers.currentIndex(), 0);
    EXPECT_EQ(items(models), (QStringList { QStringLiteral("Recommended \u00b7 Standard"), QStringLiteral("Standard"),
                                            QStringLiteral("Large") }));
    EXPECT_EQ(view->detailLine().text(), QStringLiteral("Live transcript while you record."));
    EXPECT_LE(providers.maximumWidth(), 280);
    EXPECT_EQ(providers.height(), 24);

    // The models listed are those of the recommended provider. Choosing one saves the model and
    // leaves the provider unset, so the provider goes on following the recommendation.
    choose(models, QStringLiteral("quick-large"));
    EXPECT_EQ(session().preferences().hostedModel, QStringLiteral("quick-large"));
    EXPECT_EQ(session().preferences().hostedProvider, std::nullopt);
    EXPECT_EQ(models.currentText(), QStringLiteral("Large"));

    // The saved "quick-large" is an id from the former provider's list. Changing the provider
    // clears it in the same step, and the model picker returns to its recommendation in row 0.
    choose(providers, QStringLiteral("batch"));
    EXPECT_EQ(session().preferences().hostedProvider, QStringLiteral("batch"));
    EXPECT_EQ(session().preferences().hostedModel, std::nullopt);
    EXPECT_EQ(models.currentIndex(), 0);
    EXPECT_EQ(view->detailLine().text(), QStringLiteral("Your transcript appears when recording finishes."));
    EXPECT_EQ(view->provider()->id, QStringLiteral("batch"));
}

TEST_F(HostedSection, ASavedProviderTheCatalogLacksStaysShownButDisablesTheModels)
{
    open(QStringLiteral("hosted-unavailable"));
    EXPECT_EQ(items(view->providerPicker()).last(), QStringLiteral("Unavailable selection (disabled)"));
    // A disabled row cannot be picked, yet it can be the current one, which is how the lost choice
    // stays readable.
    EXPECT_EQ(view->providerPicker().currentText(), QStringLiteral("Unavailable selection"));
    EXPECT_FALSE(view->modelPicker().isEnabled());
    EXPECT_EQ(view->detailLine().text(), kUnavailableProvider);
    // Opening the section over a lost provider does not rewrite the preference; it takes a choice
    // to replace it.
    EXPECT_EQ(session().preferences().hostedProvider, QStringLiteral("retired"));
}

TEST_F(HostedSection, WithoutSelectionSupportTheProviderIsTextAndTheModelsStay)
{
    open(QStringLiteral("hosted-loaded-fixed"));
    EXPECT_FALSE(view->providerPicker().isVisible());
    EXPECT_TRUE(view->providerText().isVisible());
    EXPECT_EQ(view->providerText().text(), QStringLiteral("Quick Stream"));
    EXPECT_FALSE(view->providerRecommendedButton().isVisible());
    EXPECT_TRUE(view->modelPicker().isVisible());
    EXPECT_TRUE(view->modelPicker().isEnabled());

    // With no picker to show a lost selection, the text falls back to "Recommended" and the button
    // becomes the way to clear the saved id. Once it is cleared, the provider resolves again and
    // its name returns.
    savePreferences(QStringLiteral("retired"));
    EXPECT_EQ(view->providerText().text(), QStringLiteral("Recommended"));
    ASSERT_TRUE(view->providerRecommendedButton().isVisible());
    view->providerRecommendedButton().click();
    settle();
    EXPECT_EQ(session().preferences().hostedProvider, std::nullopt);
    EXPECT_EQ(view->providerText().text(), QStringLiteral("Quick Stream"));
}

TEST_F(HostedSection, ARefusedChoiceShowsTheSessionsSentence)
{
    open(QStringLiteral("hosted-loaded"));
    // The phase reaches the session as an event from its driver, so it is left to settle before
    // the choice is tried.
    scenario->driver().sendEvent(DriverEvent::snapshot(SessionSnapshot { .phase = RecordingPhase::recording }));
    settle();
    choose(view->providerPicker(), QStringLiteral("batch"));
    EXPECT_EQ(session().errorMessage(), kPreferencesBusy);
    EXPECT_EQ(session().preferences().hostedProvider, std::nullopt);
    // `choose` has already moved the picker to "batch" in row 2, so row 0 here shows that the
    // section put it back after the session refused.
    EXPECT_EQ(view->providerPicker().currentIndex(), 0);
}

TEST_F(HostedSection, TheSectionIsNamedAndWalkedInReadingOrder)
{
    // This test uses the registered page with a scenario of its own instead of the fixture's view.
    // The scenario is declared first so that it outlives the page.
    SessionScenario host(QStringLiteral("hosted-loaded"));
    const std::unique_ptr<QWidget> page =
        makeRegisteredView(QStringLiteral("hosted-transcription-settings"), host, host.viewContext(desktop));
    ASSERT_NE(page, nullptr);
    page->resize(640, 400);
    // The audit returns its findings as a list, so an empty list means it found nothing.
    EXPECT_EQ(auditAccessibility(*page), QStringList());
    EXPECT_TRUE(walksInOrder(*page, { QStringLiteral("Transcription provider"), QStringLiteral("Transcription model") }));
}
}
