// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsView.h"

#include "BlockedReasonWarnings.h"
#include "OpenAIKeySection.h"
#include "PermissionsSection.h"
#include "RecordingShortcutSection.h"
#include "SettingsControls.h"
#include "TranscriptionCleanupSection.h"
#include "VoiceShortcutsTab.h"

#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisLib/projects/ProjectStore.h>

#include <QuorvantisPlatform/symbols/SymbolTable.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Builds the tabbed settings widget from sections that work directly on the engine or a store, so
// the view itself passes no edits along. The constructor makes both tabs, and building the general
// one also sets the pointer that the OpenAI accessors go through. The remaining accessors forward
// to the shortcuts tab in the same way. Both the project store's change signal and the showing of
// the view lead to showPersistenceError(), which keeps at most one alert open.
const QString kIntentCaption = QStringLiteral(
    "When on, Quorvantis infers whether you dictated, asked a question, or asked it to edit the selected text. "
    "Anything uncertain is typed out literally. When off, every recording is typed out.");

// The "Intent" section: spoken-intent detection, stored by the engine as soon as it is toggled.
QGroupBox *intentSection(RecordingEngine &engine, QWidget *parent)
{
    auto *section = new QGroupBox(QStringLiteral("Intent"), parent);
    section->setAccessibleName(section->title());
    auto *detect = new QCheckBox(QStringLiteral("Detect questions and edit commands"), section);
    auto *layout = new QVBoxLayout(section);
    layout->addWidget(detect);
    layout->addWidget(secondaryCaption(section, kIntentCaption));
    // The engine holds the setting and the check box only mirrors it, so a change made elsewhere
    // shows here too.
    const auto refresh = [&engine, detect] { detect->setChecked(engine.intentDetectionEnabled()); };
    // clicked comes only from the user, unlike toggled, so the setChecked() in refresh does not
    // write the value back to the engine.
    QObject::connect(detect, &QCheckBox::clicked, &engine, &RecordingEngine::setIntentDetectionEnabled);
    // With the check box as context, the connection ends when the box is destroyed and the
    // captured pointer is not used after that.
    QObject::connect(&engine, &RecordingEngine::changed, detect, refresh);
    refresh();
    return section;
}

// The "Last Delivery" section, there only while the last delivery left a warning.
QGroupBox *lastDeliverySection(RecordingEngine &engine, QWidget *parent)
{
    auto *section = new QGroupBox(QStringLiteral("Last Delivery"), parent);
    section->setAccessibleName(section->title());
    auto *warnings = new BlockedReasonWarnings(engine, false, section);
    auto *layout = new QVBoxLayout(section);
    layout->addWidget(warnings);
    // The whole group box is hidden, not just its content, so that no empty titled frame remains
    // when there are no entries.
    const auto refresh = [section, warnings] { section->setVisible(!warnings->entries().isEmpty()); };
    QObject::connect(warnings, &BlockedReasonWarnings::entriesChanged, section, refresh);
    refresh();
    return section;
}

}

SettingsView::SettingsView(RecordingEngine &engine, VoiceShortcuts &shortcuts, ProjectStore &preferences,
                           ServiceConnectionView::Services services, QWidget *parent)
    : QTabWidget(parent)
    , m_engine(engine)
    , m_preferences(preferences)
    , m_services(std::move(services))
    , m_shortcutsTab(new VoiceShortcutsTab(shortcuts))
{
    QFont system = font();
    // The view has a fixed size in pixels, so its text is sized in pixels as well and does not
    // grow with the logical DPI.
    system.setPixelSize(13);
    setFont(system);
    setFixedSize(520, 460);
    setAccessibleName(QStringLiteral("Settings"));
    addTab(generalTab(), symbolIcon(u"gear"), QStringLiteral("General"));
    // The tab was made without a parent; adding it here hands it to the tab widget, which then
    // owns it.
    addTab(m_shortcutsTab, symbolIcon(u"text.badge.star"), QStringLiteral("Voice Shortcuts"));
    setCurrentIndex(0);
    connect(&m_preferences, &ProjectStore::changed, this, &SettingsView::showPersistenceError);
}

SettingsView::~SettingsView() = default;

// Returns the scroll area without a parent, for addTab() to adopt. It reads m_engine, m_services
// and m_preferences, so these must be initialised before it runs.
QWidget *SettingsView::generalTab()
{
    // The sections are made in reading order, which is the order Tab goes through them.
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(new ServiceConnectionView(m_engine.home(), m_services, form));
    m_openAI = new OpenAIKeySection(m_engine, m_services, form);
    layout->addWidget(m_openAI);
    layout->addWidget(intentSection(m_engine, form));
    layout->addWidget(new RecordingShortcutSection(m_engine, form));
    layout->addWidget(lastDeliverySection(m_engine, form));
    layout->addWidget(new PermissionsSection(m_engine, form));
    layout->addWidget(new TranscriptionCleanupSection(m_preferences, form));
    // Takes up any spare height, so the sections stay together at the top.
    layout->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setWidget(form);
    // The form takes the width of the viewport, so the captions wrap to it and only vertical
    // scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes through the controls, which the area scrolls into view; it is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns the form's background filling on. With the form and
    // the viewport both unfilled, whatever lies behind the view shows through.
    form->setAutoFillBackground(false);
    return scroll;
}

QString SettingsView::openAIAPIKey() const
{
    return m_openAI->openAIAPIKey();
}

QString SettingsView::providerStatus() const
{
    return m_openAI->providerStatus();
}

QString SettingsView::newTrigger() const
{
    return m_shortcutsTab->newTrigger();
}

QString SettingsView::newContent() const
{
    return m_shortcutsTab->newContent();
}

// An error that arose while the view was hidden was passed over then, so it is looked for again
// here.
void SettingsView::showEvent(QShowEvent *event)
{
    QTabWidget::showEvent(event);
    showPersistenceError();
}

// Runs on any change of the store, so it returns early when there is no error or the view is not
// visible.
void SettingsView::showPersistenceError()
{
    const std::optional<QString> &error = m_preferences.persistenceError();
    if (!error || !isVisible())
        return;
    // The pointer is a QPointer and turns null once the closed alert has deleted itself, so a
    // later error gets a new alert. While one is open, a further error only replaces its text
    // below.
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Settings Error"), *error, QMessageBox::Ok, this);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_alert, &QMessageBox::finished, this, [this] { m_preferences.clearPersistenceError(); });
        // open() returns at once, unlike exec(), so the store's signals keep arriving here while
        // the alert shows.
        m_alert->open();
    }
    m_alert->setText(*error);
}
