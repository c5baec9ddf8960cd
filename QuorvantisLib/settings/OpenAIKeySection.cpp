// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenAIKeySection.h"

#include "SettingsControls.h"
#include "SettingsServices.h"

#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisLib/engine/RecordingEngine.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Edits the OpenAI key and the transcription language, and reports what the key store answers.
// Saving, checking the saved key and working out the status line each pack their inputs into a
// function that returns an Outcome. runOnKeyring takes that function off the main thread, then
// applies the Outcome to the field and the status line. m_busy admits one such operation at a time
// and also decides which buttons are enabled. The language bypasses this path and goes straight to
// the engine.
const QString kKeyringCaption = QStringLiteral(
    "Used for live transcription and the final paste. New keys are stored in the keyring.");

}

OpenAIKeySection::OpenAIKeySection(RecordingEngine &engine, const ServiceConnectionView::Services &services,
                                   QWidget *parent)
    : QGroupBox(QStringLiteral("OpenAI"), parent)
    , m_engine(engine)
    , m_services(services)
    , m_key(titledField(QStringLiteral("API key"), this))
    , m_save(new QPushButton(QStringLiteral("Save OpenAI Key"), this))
    , m_connect(new QPushButton(QStringLiteral("Connect Saved Key"), this))
    , m_status(secondaryCaption(this))
    , m_language(new QComboBox(this))
{
    setAccessibleName(title());
    m_key->setEchoMode(QLineEdit::Password);
    m_language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    m_language->addItem(QStringLiteral("Auto Detect"), QStringLiteral("auto"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_save);
    buttons->addWidget(m_connect);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_key);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    layout->addLayout(titledRow(QStringLiteral("Language"), m_language));
    layout->addWidget(secondaryCaption(this, kKeyringCaption));

    // The section watches the label's own show events, so the key status is looked up when the
    // label appears, not during construction.
    m_status->installEventFilter(this);
    connect(m_key, &QLineEdit::textChanged, this, &OpenAIKeySection::refresh);
    connect(m_save, &QPushButton::clicked, this, &OpenAIKeySection::saveKey);
    connect(m_connect, &QPushButton::clicked, this, &OpenAIKeySection::connectSavedKey);
    // activated fires only for a user's choice, so the index set by showLanguage is not written
    // back to the engine.
    connect(m_language, &QComboBox::activated, this,
            [this](int index) { m_engine.setTranscriptionLanguage(m_language->itemData(index).toString()); });
    connect(&m_engine, &RecordingEngine::changed, this, &OpenAIKeySection::showLanguage);
    showLanguage();
    refresh();
}

OpenAIKeySection::~OpenAIKeySection() = default;

QString OpenAIKeySection::openAIAPIKey() const
{
    return m_key->text();
}

QString OpenAIKeySection::providerStatus() const
{
    return m_status->text();
}

bool OpenAIKeySection::eventFilter(QObject *watched, QEvent *event)
{
    // The status line is worked out afresh each time it comes on screen.
    if (watched == m_status && event->type() == QEvent::Show)
        refreshKeyStatus();
    // The event is passed on, so the label still handles its own showing.
    return QGroupBox::eventFilter(watched, event);
}

void OpenAIKeySection::saveKey()
{
    const QString key = m_key->text();
    // A key of nothing but white space is refused here as well as by the disabled button, because
    // this method can be called directly.
    if (trimmedOfUnicodeWhiteSpace(key).isEmpty())
        return;
    // The function captures values and service handles instead of the section, which may be
    // destroyed while the pool still runs it.
    runOnKeyring([key, home = m_engine.home(), defaults = SettingsServices::preferences(m_services.run),
                  secrets = SettingsServices::secrets(m_services.run)] {
        try {
            OpenAIAPIKeyStore::save(key, home, *defaults, *secrets);
            return Outcome { QStringLiteral("OpenAI key saved in the keyring."), true };
        } catch (const UserFacingError &error) {
            // clearsField stays false on failure, so the typed key remains for another try.
            return Outcome { error.description() };
        }
    });
}

void OpenAIKeySection::connectSavedKey()
{
    runOnKeyring([secrets = SettingsServices::secrets(m_services.run)] {
        try {
            const std::optional<QString> key = OpenAIAPIKeyStore::loadKeychain(true, *secrets);
            // A missing key and an empty one give the same answer.
            return Outcome { key && !key->isEmpty() ? QStringLiteral("OpenAI key available from the keyring.")
                                                    : QStringLiteral("No saved OpenAI key found in the keyring.") };
        } catch (const UserFacingError &error) {
            return Outcome { error.description() };
        }
    });
}

void OpenAIKeySection::refreshKeyStatus()
{
    // The preferences are read here, before the work is handed over; the pool gets only the
    // resulting text.
    const std::shared_ptr<PreferencesSuite> defaults = SettingsServices::preferences(m_services.run);
    runOnKeyring([home = m_engine.home(), environment = SettingsServices::environment(m_services.environment),
                  userDefaultKey = defaults->textValue(OpenAIAPIKeyStore::kDefaultsKey),
                  secrets = SettingsServices::secrets(m_services.run)] {
        const QString key = OpenAIAPIKeyStore::load(home, environment, userDefaultKey, *secrets);
        return Outcome { key.isEmpty() ? QStringLiteral("Add an OpenAI key for transcription.")
                                       : QStringLiteral("OpenAI key available for transcription.") };
    });
}

void OpenAIKeySection::runOnKeyring(std::function<Outcome()> body)
{
    // A request made during another operation is dropped, not queued. A status refresh on show is
    // therefore skipped while a save runs, and the save's own message appears.
    if (m_busy)
        return;
    m_busy = true;
    const QFuture<Outcome> operation = BlockingOperation::run(std::move(body));
    // The section can be gone when the await resumes, so the coroutine holds a guarded pointer and
    // tests it before touching a member.
    const QPointer<OpenAIKeySection> self(this);
    m_running = launch(this, [self, operation]() -> QCoro::Task<void> {
        Outcome outcome;
        try {
            const SharedTask<Outcome> done(operation);
            outcome = co_await done;
        } catch (const std::exception &error) {
            // An exception that reaches the await becomes the status text, so the code below still
            // runs and releases m_busy.
            outcome.status = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        // This must happen on success and failure alike, or every later operation would be refused
        // and both buttons would stay disabled.
        self->m_busy = false;
        if (outcome.clearsField)
            self->m_key->clear();
        self->m_status->setText(outcome.status);
        self->refresh();
    });
    // Disables the buttons now that m_busy is set; the coroutine calls refresh again when it ends.
    refresh();
}

void OpenAIKeySection::showLanguage()
{
    // The match is on the stored code, not the label: "auto" gives index 1. A code the list lacks
    // gives -1, which leaves the box without a selection.
    m_language->setCurrentIndex(m_language->findData(m_engine.transcriptionLanguage()));
}

void OpenAIKeySection::refresh()
{
    // Runs on each edit of the key as well as at the start and end of an operation, since saving
    // depends on both.
    m_save->setEnabled(!m_busy && !trimmedOfUnicodeWhiteSpace(m_key->text()).isEmpty());
    m_connect->setEnabled(!m_busy);
}
