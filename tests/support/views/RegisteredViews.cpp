// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegisteredViews.h"

#include "RecordingWaveformView.h"
#include "SampleView.h"
#include "SessionScenario.h"
#include "SidebarWindow.h"

#include <QuorvantisPlatform/shortcuts/ShortcutRecorder.h>
#include <QuorvantisViews/account/ProfileMenu.h>
#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/help/ProductHelpPage.h>
#include <QuorvantisViews/library/LibraryPage.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/onboarding/AccountOnboardingView.h>
#include <QuorvantisViews/recorder/CompactRecordingView.h>
#include <QuorvantisViews/recorder/RecorderPage.h>
#include <QuorvantisViews/settings/AccessibilitySetupRow.h>
#include <QuorvantisViews/settings/AutoSubmitSettingsView.h>
#include <QuorvantisViews/settings/HostedTranscriptionSettings.h>
#include <QuorvantisViews/settings/LaunchAtLoginSetupRow.h>
#include <QuorvantisViews/settings/LocalModelSetupView.h>
#include <QuorvantisViews/settings/ProductSettingsPage.h>
#include <QuorvantisViews/settings/ProductUpdaterSettings.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/settings/SettingsSwitchRow.h>
#include <QuorvantisViews/settings/panes/TranscriptionSettingsPane.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolbar/ProductToolbarActions.h>
#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>
#include <QuorvantisViews/transcript/TranscriptPage.h>
#include <QuorvantisViews/window/ProductRootView.h>

#include <tests/support/FakeGlobalShortcuts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {
// A page as the views build one: its header, with an "Export" toolbar button and the notices of
// the context's session, over the content background.
std::unique_ptr<QWidget> makePageHeaderPage(const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *exportButton = new QToolButton;
    exportButton->setObjectName(QStringLiteral("export"));
    exportButton->setIcon(ProductToolbarSymbol::image(QStringLiteral("square.and.arrow.up"), *page, *context.symbols));
    exportButton->setIconSize(QSize(ProductToolbarSymbol::pixelSize, ProductToolbarSymbol::pixelSize));
    exportButton->setFixedSize(28, 28);
    exportButton->setToolTip(QStringLiteral("Export"));
    exportButton->setAccessibleName(QStringLiteral("Export"));
    ToolbarGlassButtonStyle::apply(*exportButton, context);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ProductPageHeader(QStringLiteral("Library"), { exportButton }, context));
    layout->addStretch();
    return page;
}

// A search field over a Library row: the first recording's title and its "more" button.
std::unique_ptr<QWidget> makeRecordingActionsRow(SessionScenario &scenario, const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setAccessibleName(QStringLiteral("Search"));
    auto *layout = new QVBoxLayout(page.get());
    layout->addWidget(search);
    const QList<RecordingItem> &recordings = scenario.session().recordings();
    if (!recordings.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(recordings.first().title), 1);
        row->addWidget(new RecordingActions(scenario.session(), recordings.first(), false, 28, context));
        layout->addLayout(row);
    }
    layout->addStretch();
    return page;
}

// The first-run account screen as the main window shows it: under the onboarding notice area, 12 px
// down, over the content background.
std::unique_ptr<QWidget> makeAccountOnboardingPage(ProductSession &session, const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ProductNoticeArea(session, true, 12, context));
    layout->addWidget(new AccountOnboardingView(session, context), 1);
    return page;
}

// A page of the main window, `Page(session, context)` over the scenario's session, on the content
// background.
template<typename Page>
std::unique_ptr<QWidget> makeSessionPage(SessionScenario &scenario, const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Page(scenario.session(), context));
    return page;
}

// The profile card on the popover material, at its own size, as the window shows it over the sidebar.
std::unique_ptr<QWidget> makeProfileMenuCard(SessionScenario &scenario, const ViewContext &context)
{
    auto card = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::popover, context, *card);
    auto *layout = new QVBoxLayout(card.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ProfileMenu(scenario.session(), context), 0, Qt::AlignLeft | Qt::AlignTop);
    return card;
}

// The recording a transcript page of the scenario shows: the open page's, else the one a retry or
// playback is about, else the newest.
std::optional<RecordingItem> transcriptRecording(const ProductSession &session)
{
    if (std::optional<RecordingItem> selected = session.selectedRecording())
        return selected;
    for (const std::optional<QString> &id :
         { session.transcriptionRetry().recordingId, session.playbackID(), session.playbackLoadingID() }) {
        for (const RecordingItem &recording : session.recordings()) {
            if (recording.id == id)
                return recording;
        }
    }
    if (session.recordings().isEmpty())
        return std::nullopt;
    return session.recordings().first();
}

// The transcript page of that recording over the content background, following the Library's
// copy of it as the root view does.
std::unique_ptr<QWidget> makeTranscriptPage(SessionScenario &scenario, const ViewContext &context)
{
    ProductSession &session = scenario.session();
    const std::optional<RecordingItem> recording = transcriptRecording(session);
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (!recording) {
        layout->addWidget(new EmptyPage(QStringLiteral("waveform"), QStringLiteral("Recording unavailable"),
                                        QStringLiteral("Choose a recording from your library."), *context.symbols));
        return page;
    }
    auto *transcript = new TranscriptPage(session, *recording, context);
    layout->addWidget(transcript);
    QObject::connect(&session, &ProductSession::recordingsChanged, transcript,
                     [transcript](const QList<RecordingItem> &recordings) {
                         for (const RecordingItem &recording : recordings) {
                             if (recording.id == transcript->item().id)
                                 transcript->setItem(recording);
                         }
                     });
    return page;
}

// `content` at its own size in the middle of the window: the compact recorder as its panel shows
// it, the toolbar's actions as the toolbar holds them.
std::unique_ptr<QWidget> centred(QWidget *content)
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->addWidget(content, 0, Qt::AlignCenter);
    return window;
}

// Settings groups as the General pane shows them, 24 px apart in a column inset as the page's:
// "Recording" with two switch rows with details, "App" with one without, and "Auto-submit".
std::unique_ptr<QWidget> makeSettingsControls(SessionScenario &scenario, const ViewContext &context)
{
    ProductSession &session = scenario.session();
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *recording = new QWidget;
    auto *recordingRows = new QVBoxLayout(recording);
    recordingRows->setContentsMargins(0, 0, 0, 0);
    recordingRows->setSpacing(0);
    recordingRows->addWidget(new SettingsSwitchRow(session, QStringLiteral("Minimize when recording starts"),
                                                   QStringLiteral("Keep recording in the compact bar while you work."),
                                                   &ProductPreferences::minimizeOnStart));
    recordingRows->addWidget(new ProductDivider);
    recordingRows->addWidget(new SettingsSwitchRow(session, QStringLiteral("Auto-paste"),
                                                   QStringLiteral("Insert your transcript into the app you were using."),
                                                   &ProductPreferences::autoPaste));
    auto *app = new SettingsSwitchRow(session, QStringLiteral("Play completion sound"), std::nullopt,
                                      &ProductPreferences::completionSound);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(24, 16, 24, 28);
    layout->setSpacing(24);
    layout->addWidget(new SettingsGroup(QStringLiteral("Recording"), recording));
    layout->addWidget(new SettingsGroup(QStringLiteral("App"), app));
    layout->addWidget(new SettingsGroup(QStringLiteral("Auto-submit"), new AutoSubmitSettingsView(session, context)));
    layout->addStretch();
    return page;
}

// One settings group over the content background, as the Transcription pane shows it.
std::unique_ptr<QWidget> makeSettingsSection(const QString &title, QWidget *content, const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(24, 16, 24, 28);
    layout->addWidget(new SettingsGroup(title, content));
    layout->addStretch();
    return page;
}

// The two setup rows in their groups: Accessibility over the scenario session's model, launch at
// login over this copy's own autostart entry in the configuration folder of the environment.
class SetupRowsPage final : public QWidget {
public:
    SetupRowsPage(ProductSession &session, const ViewContext &context)
    {
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 16, 24, 28);
        layout->setSpacing(24);
        layout->addWidget(new SettingsGroup(QStringLiteral("Recording"), new AccessibilitySetupRow(*session.accessibilitySetup())));
        layout->addWidget(new SettingsGroup(QStringLiteral("App"), new LaunchAtLoginSetupRow(*m_launchAtLogin)));
        layout->addStretch();
    }

private:
    std::shared_ptr<LaunchAtLoginSetup> m_launchAtLogin = LaunchAtLoginSetup::system();
};

// The switches that act on more than a preference binding, side by side: on the left launch at
// login over this copy's own autostart entry in the configuration folder of the environment and
// the automatic update checks of the scenario's updater, on the right the Transcription pane with,
// in hosted mode, its "Save audio for playback across devices".
class SettingsSwitchesPage final : public QWidget {
public:
    SettingsSwitchesPage(SessionScenario &scenario, const ViewContext &context)
    {
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
        auto *groups = new QVBoxLayout;
        groups->setSpacing(24);
        groups->addWidget(new SettingsGroup(QStringLiteral("App"), new LaunchAtLoginSetupRow(*m_launchAtLogin)));
        groups->addWidget(new SettingsGroup(
            QStringLiteral("Updates"), new ProductUpdaterSettings(scenario.session(), scenario.updater())));
        groups->addStretch();
        auto *pane = new QVBoxLayout;
        pane->addWidget(new TranscriptionSettingsPane(scenario.session(), context));
        pane->addStretch();
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(24, 16, 24, 28);
        layout->setSpacing(24);
        layout->addLayout(groups, 1);
        layout->addLayout(pane, 1);
    }

private:
    std::shared_ptr<LaunchAtLoginSetup> m_launchAtLogin = LaunchAtLoginSetup::system();
};

// The recorder control of a global shortcut in a settings group, over an in-memory package that
// holds F5.
class ShortcutRecorderPage final : public QWidget {
public:
    explicit ShortcutRecorderPage(const ViewContext &context)
    {
        const QString name = QStringLiteral("com.example.toggleRecording");
        m_shortcuts.combinations.insert(name, KeyCombination { 0xffc2, 0 });
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
        m_recorder = new ShortcutRecorder(m_shortcuts, name, QStringLiteral("Recording shortcut"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 16, 24, 28);
        layout->addWidget(new SettingsGroup(QStringLiteral("Shortcut"), m_recorder));
        layout->addStretch();
    }
    // The recorder goes before the package it lets go of its grabs in.
    ~ShortcutRecorderPage() override { delete m_recorder; }

private:
    FakeGlobalShortcuts m_shortcuts;
    ShortcutRecorder *m_recorder = nullptr;
};

struct Registration {
    QString name;
    std::function<std::unique_ptr<QWidget>(SessionScenario &, const ViewContext &)> make;
};

const QList<Registration> &registrations()
{
    static const QList<Registration> table {
        { QStringLiteral("sample"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<SampleView>(scenario.session(), context);
          } },
        { QStringLiteral("page-header"), [](SessionScenario &, const ViewContext &context) { return makePageHeaderPage(context); } },
        // The waveform of the recording the "playback-waveform" scenario plays, and of one it does not.
        { QStringLiteral("waveform"),
          [](SessionScenario &scenario, const ViewContext &) {
              return std::make_unique<RecordingWaveformView>(scenario.session(), SessionScenario::kPlayedRecording);
          } },
        { QStringLiteral("waveform-other"),
          [](SessionScenario &scenario, const ViewContext &) {
              return std::make_unique<RecordingWaveformView>(scenario.session(), SessionScenario::kUnplayedRecording);
          } },
        { QStringLiteral("recording-actions"), makeRecordingActionsRow },
        { QStringLiteral("account-onboarding"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return makeAccountOnboardingPage(scenario.session(), context);
          } },
        { QStringLiteral("help"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<ProductHelpPage>(scenario.session(), context);
          } },
        { QStringLiteral("library"), makeSessionPage<LibraryPage> },
        { QStringLiteral("recorder"), makeSessionPage<RecorderPage> },
        { QStringLiteral("settings"), makeSessionPage<ProductSettingsPage> },
        { QStringLiteral("sidebar"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<SidebarWindow>(scenario.session(), context);
          } },
        { QStringLiteral("profile-menu"), makeProfileMenuCard },
        { QStringLiteral("transcript"), makeTranscriptPage },
        { QStringLiteral("paste-history"), makeSessionPage<PasteHistoryPage> },
        { QStringLiteral("compact-recorder"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return centred(new CompactRecordingView(scenario.session(), context));
          } },
        { QStringLiteral("toolbar-actions"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return centred(new ProductToolbarActions(scenario.session(), context));
          } },
        { QStringLiteral("settings-controls"), makeSettingsControls },
        { QStringLiteral("shortcut-recorder"),
          [](SessionScenario &, const ViewContext &context) { return std::make_unique<ShortcutRecorderPage>(context); } },
        // Over the scenario's small stand-ins of the catalog's models.
        { QStringLiteral("local-model-setup"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return makeSettingsSection(QStringLiteral("Local speech model"),
                                         new LocalModelSetupView(scenario.session(), context, SessionScenario::localModels()),
                                         context);
          } },
        { QStringLiteral("hosted-transcription-settings"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return makeSettingsSection(QStringLiteral("Provider and model"),
                                         new HostedTranscriptionSettings(scenario.session(), context), context);
          } },
        // The main window's whole content, as the shell hosts it.
        { QStringLiteral("root"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<ProductRootView>(scenario.session(), context);
          } },
        { QStringLiteral("setup-rows"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<SetupRowsPage>(scenario.session(), context);
          } },
        { QStringLiteral("settings-switches"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<SettingsSwitchesPage>(scenario, context);
          } },
    };
    return table;
}
}

QStringList registeredViews()
{
    QStringList names;
    for (const Registration &registration : registrations())
        names.append(registration.name);
    return names;
}

std::unique_ptr<QWidget> makeRegisteredView(const QString &name, SessionScenario &scenario, const ViewContext &context)
{
    for (const Registration &registration : registrations()) {
        if (registration.name == name)
            return registration.make(scenario, context);
    }
    return nullptr;
}
