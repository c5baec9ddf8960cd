// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelSetupView.h"

#include "FileChooser.h"
#include "LocalModelInstallStatus.h"
#include "LocalModelRow.h"
#include "LocalModelSetupRules.h"
#include "PreferenceBinding.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>
#include <QuorvantisLocalIntegration/models/LocalModelSelectionCheck.h>
#include <QuorvantisPlatform/desktop/UrlOpener.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/DisclosureButton.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/toolkit/ModalStart.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Draws the local model section from the session's preferences, the installer and the selection
// check, and sends the user's choices back to them. Control runs in a loop: a press changes the
// session or the installer, their signals ask `m_refresh` for an update, and `refresh` rewrites
// the controls from current state. It ends in `recheck`, which starts an asynchronous check of the
// chosen file when the path or installed revision has changed. The check's result signal leads to
// one more `refresh`, which finds the same path and revision and stops there.
const QString LocalModelSetupView::sourceNote = QStringLiteral("Model downloads come from Hugging Face. Live transcription "
                                                               "runs on this computer; your audio stays local.");

namespace {
constexpr int kCreditsSpacing = 12;

// Returned without a parent; the layout it is added to takes it over.
SecondaryLabel *localModelSetupViewWrappedSmallText(const QString &text = {})
{
    SecondaryLabel *label = SecondaryLabel::small(text);
    label->setWordWrap(true);
    return label;
}
}

// The context's model installer is dereferenced here, so it must not be null, and the installer is
// held by reference, so it must outlive the view.
LocalModelSetupView::LocalModelSetupView(ProductSession &session, const ViewContext &context, QList<LocalModelDownload> models,
                                         QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(context)
    , m_installer(*context.modelInstaller)
    , m_models(std::move(models))
    , m_selectionCheck(new LocalModelSelectionCheck({}, this))
    , m_status(new LocalModelInstallStatus([this] { m_installer.cancel(); }, context))
    , m_description(localModelSetupViewWrappedSmallText())
    , m_refresh(new ViewRefresh(*this, [this] { refresh(); }))
{
    m_introduction = new QLabel;
    m_introduction->setObjectName(QStringLiteral("introduction"));
    m_introduction->setWordWrap(true);
    m_description->setObjectName(QStringLiteral("setupDescription"));
    // Selectable with the pointer, not a keyboard stop.
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->addWidget(m_introduction);
    for (const LocalModelDownload &model : m_models) {
        // The model is captured by value, since the loop variable is a reference and the press
        // comes much later. Rows are appended in catalog order, which `applyTabOrder` relies on.
        auto *row = new LocalModelRow(model, [this, model] { m_session.installLocalModel(model); }, context);
        m_rows.append(row);
        layout->addWidget(row);
    }
    layout->addWidget(m_status);
    layout->addWidget(m_description);
    layout->addWidget(localModelSetupViewWrappedSmallText(sourceNote));
    layout->addWidget(makeCredits());
    layout->addWidget(makeAdvanced());

    // These four signals cover what `refresh` reads: preferences and account, install progress, a
    // newly installed file and the outcome of the check. State read there without a signal here
    // would go stale on screen.
    m_refresh->watch(&m_session, &ProductSession::changed);
    m_refresh->watch(&m_installer, &LocalModelInstaller::stateChanged);
    m_refresh->watch(&m_installer, &LocalModelInstaller::installedRevisionChanged);
    m_refresh->watch(m_selectionCheck, &LocalModelSelectionCheck::resultChanged);
    // Both calls use widgets created by `makeCredits` and `makeAdvanced`, so they have to come
    // after the layout is filled.
    applyTabOrder();
    refresh();
}

// Also assigns the two link members, which the tab order needs later.
QWidget *LocalModelSetupView::makeCredits()
{
    auto *credits = new QWidget;
    SecondaryLabel *whisper = SecondaryLabel::small(QStringLiteral("Whisper by OpenAI"));
    m_sourceLink = new ProductLinkButton(QStringLiteral("Model source"));
    m_licenseLink = new ProductLinkButton(QStringLiteral("MIT license"));
    auto *row = new QHBoxLayout(credits);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCreditsSpacing);
    row->addWidget(whisper);
    for (ProductLinkButton *link : { m_sourceLink, m_licenseLink }) {
        link->setFont(productFont(ProductMetrics::metadata));
        row->addWidget(link);
    }
    row->addStretch(1);
    connect(m_sourceLink, &ProductLinkButton::clicked, this, [this] { m_context.urlOpener->open(LocalModelCatalog::sourceURL()); });
    connect(m_licenseLink, &ProductLinkButton::clicked, this, [this] { m_context.urlOpener->open(LocalModelCatalog::licenseURL()); });
    return credits;
}

// Builds the button and its collapsible panel inside one group, so that `refresh` can disable the
// whole area with a single call. It assigns members that `refresh` and `applyTabOrder` use without
// a null test.
QWidget *LocalModelSetupView::makeAdvanced()
{
    m_advancedGroup = new QWidget;
    m_advancedButton = new DisclosureButton(QStringLiteral("Advanced"));
    m_advancedButton->setObjectName(QStringLiteral("advanced"));

    m_advancedPanel = new QWidget;
    m_customModel = localModelSetupViewWrappedSmallText();
    m_customModel->setObjectName(QStringLiteral("customModel"));
    m_chooseModel = new QPushButton(QStringLiteral("Choose custom model\u2026"));
    m_runtime = localModelSetupViewWrappedSmallText();
    m_runtime->setObjectName(QStringLiteral("runtime"));
    m_chooseRuntime = new QPushButton(QStringLiteral("Choose custom runtime\u2026"));
    m_useIncluded = new QPushButton(QStringLiteral("Use included runtime"));
    auto *modelRow = new QHBoxLayout;
    modelRow->addStretch(1);
    modelRow->addWidget(m_chooseModel);
    auto *runtimeRow = new QHBoxLayout;
    runtimeRow->addStretch(1);
    runtimeRow->addWidget(m_chooseRuntime);
    runtimeRow->addWidget(m_useIncluded);
    auto *panel = new QVBoxLayout(m_advancedPanel);
    // The gap under the button is the panel's own top margin and the group's spacing is 0, so the
    // gap disappears together with the panel.
    panel->setContentsMargins(0, advancedSpacing, 0, 0);
    panel->setSpacing(advancedSpacing);
    panel->addWidget(m_customModel);
    panel->addLayout(modelRow);
    panel->addWidget(m_runtime);
    panel->addLayout(runtimeRow);
    m_advancedPanel->setVisible(false);

    auto *group = new QVBoxLayout(m_advancedGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    group->addWidget(m_advancedButton, 0, Qt::AlignLeft);
    group->addWidget(m_advancedPanel);

    connect(m_advancedButton, &DisclosureButton::toggled, this, &LocalModelSetupView::setAdvanced);
    connect(m_chooseModel, &QPushButton::clicked, this, &LocalModelSetupView::chooseCustomModel);
    connect(m_chooseRuntime, &QPushButton::clicked, this, &LocalModelSetupView::chooseCustomRuntime);
    connect(m_useIncluded, &QPushButton::clicked, this, &LocalModelSetupView::useIncludedRuntime);
    return m_advancedGroup;
}

bool LocalModelSetupView::selected(const LocalModelDownload &model) const
{
    return localModelSetup::isSelected(model, m_session.preferences().localModelPath);
}

// The check's state is asked for only when the path names a catalog model; for a custom file
// `checkState` stays empty and the session's description is used.
QString LocalModelSetupView::setupDescription() const
{
    const ProductPreferences &preferences = m_session.preferences();
    std::optional<LocalModelSelectionCheck::State> checkState;
    if (const auto model = localModelSetup::selectedModel(m_models, preferences.localModelPath))
        checkState = m_selectionCheck->state(*model, preferences.localModelPath);
    std::function<QString()> describe;
    // The session's function is optional. Without it `describe` stays empty and the rules supply a
    // fixed sentence.
    if (m_session.localSetupDescription)
        describe = [this, preferences] { return m_session.localSetupDescription(preferences); };
    return localModelSetup::setupDescription(checkState, describe);
}

// The pair that decides whether a check is out of date. The revision is part of it so that a new
// install under an unchanged path counts as a change.
LocalModelSetupView::Inspection LocalModelSetupView::inspection() const
{
    return { m_session.preferences().localModelPath, m_installer.installedRevision() };
}

void LocalModelSetupView::setAdvanced(bool advanced)
{
    // Sets the button as well as the panel, so the two agree whether the call comes from a click
    // or from code.
    m_advanced = advanced;
    m_advancedButton->setChecked(advanced);
    m_advancedPanel->setVisible(advanced);
}

void LocalModelSetupView::chooseCustomModel()
{
    chooseFile(QStringLiteral("Choose custom model"), &ProductPreferences::localModelPath);
}

void LocalModelSetupView::chooseCustomRuntime()
{
    chooseFile(QStringLiteral("Choose custom runtime"), &ProductPreferences::localExecutablePath);
}

void LocalModelSetupView::useIncludedRuntime()
{
    // An empty path means no custom runtime, the same condition `refresh` uses to hide this
    // button.
    PreferenceBinding<QString>(m_session, &ProductPreferences::localExecutablePath).set(QString());
    m_refresh->request();
}

// `field` says which preference receives the path, so the model and the runtime share one flow. A
// dialog closed without a choice leaves the preference as it was.
void LocalModelSetupView::chooseFile(const QString &title, QString ProductPreferences::*field)
{
    startModalLater(*this, [this, title, field] {
        // The view may be destroyed while the dialog is open. The pointer is tested before any
        // member is used again, as `m_session` would otherwise be read from a deleted object.
        const QPointer<LocalModelSetupView> alive(this);
        const std::optional<QString> path = m_context.fileChooser->chooseFile(*this, title);
        if (!alive || !path)
            return;
        PreferenceBinding<QString>(m_session, field).set(*path);
        m_refresh->request();
    });
}

bool LocalModelSetupView::event(QEvent *event)
{
    // The focus chain belongs to a window, and the constructor may run before the view is placed
    // in one, so the order is set again whenever the view is shown.
    if (event->type() == QEvent::Show)
        applyTabOrder();
    return QWidget::event(event);
}

// Hidden and disabled buttons are listed too, as Qt skips them when moving focus; the order
// therefore needs no update when the install state changes.
void LocalModelSetupView::applyTabOrder()
{
    QList<QWidget *> order;
    for (LocalModelRow *row : m_rows)
        order.append(&row->button());
    order << &m_status->cancelDownloadButton() << &m_status->cancelVerifyButton() << m_sourceLink << m_licenseLink
          << m_advancedButton << m_chooseModel << m_chooseRuntime << m_useIncluded;
    // Each call puts one widget after its predecessor, so the pairs must run from front to back.
    // Two rows plus the eight fixed controls make ten widgets and nine calls.
    for (qsizetype index = 1; index < order.size(); ++index)
        setTabOrder(order[index - 1], order[index]);
}

// Rewrites every control from current state and keeps nothing from the previous run, so it can be
// called at any time and any number of times.
void LocalModelSetupView::refresh()
{
    const ProductPreferences &preferences = m_session.preferences();
    const QString &path = preferences.localModelPath;
    const ModelInstallState &state = m_installer.state();
    const bool busy = state.isBusy();
    for (LocalModelRow *row : m_rows) {
        const bool isSelected = localModelSetup::isSelected(row->model(), path);
        // While an install is busy no row accepts a press, including rows for other models.
        row->present(localModelSetup::rowAction(isSelected, m_selectionCheck->state(row->model(), path)), !busy);
    }
    m_introduction->setText(localModelSetup::introduction(m_session.account().isSignedIn));
    m_status->present(state);
    // With no path there is nothing to describe, so the line is hidden and the session's
    // description is not asked for.
    m_description->setVisible(!path.isEmpty());
    if (!path.isEmpty())
        m_description->setText(setupDescription());
    m_customModel->setText(path.isEmpty() ? QStringLiteral("No custom model selected") : localModelSetup::fileNameOf(path));
    const QString &runtime = preferences.localExecutablePath;
    m_runtime->setText(localModelSetup::runtimeLine(runtime, m_context.includesLocalRuntime));
    // Without a runtime of the build's own there is none to go back to.
    m_useIncluded->setVisible(!runtime.isEmpty() && m_context.includesLocalRuntime);
    // Keeps the model and runtime choices from being changed here during an install.
    m_advancedGroup->setEnabled(!busy);
    // Comes last because it only starts work: the controls above show what is known now, and the
    // check's result arrives through a later refresh.
    recheck(inspection());
}

void LocalModelSetupView::recheck(const Inspection &inspection)
{
    // Breaks the loop between check and refresh. With path A at revision 3, the refresh caused by
    // the result brings the same pair and returns; revision 4 differs and starts a new check.
    if (m_inspection == inspection)
        return;
    // Stored before the launch, so that a refresh arriving while the check runs already counts as
    // handled.
    m_inspection = inspection;
    // At most one check should report: the older one is cancelled before its source is replaced
    // below.
    if (m_recheck)
        m_recheck->cancel();
    const CancellationSource run;
    m_recheck = run;
    // Empty for no path or a custom file. The launch still goes ahead, because the check has to
    // drop the result of the model chosen before.
    std::optional<LocalModelDownload> model = localModelSetup::selectedModel(m_models, inspection.path);
    // The task holds its own copies and a guarded pointer to the check instead of capturing the
    // view, so its body uses no member of a view that may be gone by then.
    launch(this, [check = QPointer(m_selectionCheck), model = std::move(model), path = inspection.path,
                  token = run.token()]() -> QCoro::Task<void> {
        // Superseded, or the section gone, before the check began.
        if (!check || token.isCancelled())
            co_return;
        // Without a model the check forgets its result, whatever the path.
        QCoro::Task<void> checked = check->refresh(model, path, token);
        co_await std::move(checked);
    });
}
