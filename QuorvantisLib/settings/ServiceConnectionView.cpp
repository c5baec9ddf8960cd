// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceConnectionView.h"

#include "SettingsControls.h"
#include "SettingsServices.h"

#include <QuorvantisLib/companion/QuorvantisCLI.h>
#include <QuorvantisLib/configuration/ServiceAPIConfiguration.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Edits, saves and tests the connection to the service, unless the launch environment sets it. A
// save goes through store, which writes both fields and turns a refusal into status text; a test
// stores first as well and then runs a companion listing on a pool. The coroutine awaiting that
// run brings the outcome back to the view. m_status and m_checking hold the changing state, and
// their setters call refresh, which derives the controls from them and announces the change.
const QString kManagedCaption = QStringLiteral("Connection managed by the launch environment.");
const QString kCaption
    = QStringLiteral("The URL is configurable. Saved API keys stay in the keyring and are used only for this endpoint.");

// One listing run of the companion, told as the pane's status. Blocks for the whole run.
QString listingOutcome(const QString &home, const CLIRunner::RunServices &services)
{
    try {
        // The listing itself is discarded: returning without an exception is what counts as
        // connected.
        QuorvantisCLI::list(1, 0, std::nullopt, home, services);
        return QStringLiteral("Connected. Recordings are available.");
    } catch (const QuorvantisCLI::Failure &failure) {
        return failure.message();
    } catch (const UserFacingError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

}

ServiceConnectionView::ServiceConnectionView(QString home, QWidget *parent)
    : ServiceConnectionView(std::move(home), Services(), parent)
{
}

ServiceConnectionView::ServiceConnectionView(QString home, Services services, QWidget *parent)
    : QGroupBox(QStringLiteral("Quorvantis API"), parent)
    , m_home(std::move(home))
    , m_services(std::move(services))
    , m_url(titledField(QStringLiteral("API URL"), this))
    , m_key(titledField(QStringLiteral("API key"), this))
    , m_caption(secondaryCaption(this))
    , m_save(new QPushButton(QStringLiteral("Save Connection"), this))
    , m_test(new QPushButton(QStringLiteral("Test Connection"), this))
    , m_progress(new QProgressBar(this))
    , m_statusLabel(secondaryCaption(this))
{
    setAccessibleName(title());
    m_key->setEchoMode(QLineEdit::Password);
    // Set before textChanged is connected, so the first refresh is the one at the end of the
    // constructor.
    m_url->setText(configuredURL());
    // An equal minimum and maximum make Qt show a busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    m_progress->setAccessibleName(QStringLiteral("Checking the connection"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_save);
    buttons->addWidget(m_test);
    buttons->addWidget(m_progress);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_url);
    layout->addWidget(m_key);
    layout->addWidget(m_caption);
    layout->addLayout(buttons);
    layout->addWidget(m_statusLabel);

    connect(m_url, &QLineEdit::textChanged, this, &ServiceConnectionView::refresh);
    connect(m_save, &QPushButton::clicked, this, &ServiceConnectionView::save);
    connect(m_test, &QPushButton::clicked, this, &ServiceConnectionView::testConnection);
    refresh();
}

ServiceConnectionView::~ServiceConnectionView() = default;

QString ServiceConnectionView::apiURL() const
{
    return m_url->text();
}

QString ServiceConnectionView::apiKey() const
{
    return m_key->text();
}

QProcessEnvironment ServiceConnectionView::environment() const
{
    return SettingsServices::environment(m_services.environment);
}

bool ServiceConnectionView::environmentManaged() const
{
    const QProcessEnvironment launch = environment();
    // One non-empty variable is enough; an unset one and an empty one are treated alike.
    for (const char *name : { "TAVRO_QUORVANTIS_API_URL", "TAVRO_QUORVANTIS_CLIENT_STORE", "QUORVANTIS_CLIENT_STORE" })
        if (!launch.value(QLatin1String(name)).isEmpty())
            return true;
    return false;
}

QString ServiceConnectionView::configuredURL() const
{
    return ServiceAPIConfiguration::configuredURL(environment(), *SettingsServices::preferences(m_services.run));
}

bool ServiceConnectionView::store()
{
    // False means that nothing further should be done, as the reason is already on display;
    // callers just return.
    try {
        ServiceAPIConfiguration::save(m_url->text(), m_key->text(), *SettingsServices::preferences(m_services.run),
                                      *SettingsServices::secrets(m_services.run));
        return true;
    } catch (const UserFacingError &error) {
        setStatus(error.description());
        return false;
    }
}

void ServiceConnectionView::save()
{
    if (!store())
        return;
    // The URL is read back from the configuration, so the field shows what is now in effect, not
    // necessarily what was typed.
    m_url->setText(configuredURL());
    m_key->clear();
    setStatus(QStringLiteral("Connection saved."));
}

void ServiceConnectionView::testConnection()
{
    // One test at a time: a second call while one runs does nothing.
    if (m_checking)
        return;
    // The listing is given the home and the services, not the fields, so what was typed must be
    // stored before it can be tested. A managed connection skips this, since its fields are
    // disabled and not its source.
    if (!environmentManaged()) {
        if (!store())
            return;
        m_key->clear();
    }
    setChecking(true);
    // Removes the previous result, so that it cannot be mistaken for the outcome of this run.
    setStatus(std::nullopt);

    // Home and services are copied into the job, which can therefore outlast the view.
    const QFuture<QString> listing
        = CLIRunner::runPool().run([home = m_home, services = m_services.run] { return listingOutcome(home, services); });
    const QPointer<ServiceConnectionView> self(this);
    m_testRun = launch(this, [self, listing]() -> QCoro::Task<void> {
        QString outcome;
        try {
            const SharedTask<QString> done(listing);
            outcome = co_await done;
        } catch (const std::exception &error) {
            // Failures of the await itself also become text, so checking ends whichever way the
            // run went.
            outcome = QString::fromUtf8(error.what());
        }
        // The view may have been destroyed during the await; nothing of it may be touched then.
        if (!self)
            co_return;
        // Each setter emits stateChanged, so a listener first sees the outcome with checking still
        // on, then the finished state.
        self->setStatus(outcome);
        self->setChecking(false);
    });
}

void ServiceConnectionView::setStatus(std::optional<QString> status)
{
    // No value hides the status line altogether.
    m_status = std::move(status);
    refresh();
}

void ServiceConnectionView::setChecking(bool checking)
{
    m_checking = checking;
    refresh();
}

void ServiceConnectionView::refresh()
{
    // Looked up on every refresh, so one pass uses a single answer for the fields, the caption and
    // the save button.
    const bool managed = environmentManaged();
    m_url->setEnabled(!managed);
    m_key->setEnabled(!managed);
    m_caption->setText(managed ? kManagedCaption : kCaption);
    m_save->setVisible(!managed);
    // A URL of white space alone cannot be saved, nor can anything while a test runs.
    m_save->setEnabled(!m_checking && !trimmedOfUnicodeWhiteSpace(m_url->text()).isEmpty());
    m_test->setEnabled(!m_checking);
    m_progress->setVisible(m_checking);
    m_statusLabel->setVisible(m_status.has_value());
    m_statusLabel->setText(m_status.value_or(QString()));
    // Emitted on every refresh, including each edit of the URL, even if nothing visible changed.
    Q_EMIT stateChanged();
}
