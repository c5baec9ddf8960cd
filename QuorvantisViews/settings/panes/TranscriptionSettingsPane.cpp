// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionSettingsPane.h"

#include "SettingsPaneLayout.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/account/HostedAccountAction.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/settings/HostedTranscriptionSettings.h>
#include <QuorvantisViews/settings/LocalModelSetupView.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/settings/SettingsPicker.h>
#include <QuorvantisViews/settings/SettingsPickerRow.h>
#include <QuorvantisViews/settings/SettingsSwitch.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Shows the mode and language pickers and, below them, the groups for the current mode. `refresh`
// runs at construction, on session changes and after the save-audio switch is toggled; it makes
// the groups of a mode the first time that mode is seen and afterwards only hides or shows them.
// The save-audio switch is a bare `SettingsSwitch`, not a `SettingsSwitchRow`, so this pane does
// the binding, the read-back and the focus ring itself.
const QString kSaveAudio = QStringLiteral("Save audio for playback across devices");
}

TranscriptionSettingsPane::TranscriptionSettingsPane(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(context)
{
    const QList<std::pair<QString, TranscriptionMode>> modes {
        { QStringLiteral("Free local"), TranscriptionMode::local },
        { QStringLiteral("Hosted"), TranscriptionMode::hosted },
    };
    m_mode = SettingsPickerRow::forPreference(session, QStringLiteral("Mode"), QStringLiteral("Transcription mode"), modes,
                                              &ProductPreferences::mode);
    // The second value is the code for the `language` preference, so "Romanian" stands for "ro".
    const QList<std::pair<QString, QString>> languages {
        { QStringLiteral("Auto-detect"), QStringLiteral("auto") }, { QStringLiteral("English"), QStringLiteral("en") },
        { QStringLiteral("Romanian"), QStringLiteral("ro") },      { QStringLiteral("French"), QStringLiteral("fr") },
        { QStringLiteral("German"), QStringLiteral("de") },        { QStringLiteral("Spanish"), QStringLiteral("es") },
    };
    m_language = SettingsPickerRow::forPreference(session, QStringLiteral("Language"), QStringLiteral("Language"),
                                                  languages, &ProductPreferences::language);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsPaneLayout::groupSpacing);
    layout->addWidget(new SettingsGroup(QStringLiteral("Transcription"), settingsRows({ m_mode, new ProductDivider, m_language })));

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    // The layout has to be in place by now, because `refresh` adds groups to it.
    refresh();
}

// Called by `refresh` while `m_hosted` is null; a second call would add the groups twice. It
// leaves the account line empty and the switch unset, as `refresh` fills in both straight after.
void TranscriptionSettingsPane::makeHostedGroups()
{
    m_provider = new SettingsGroup(QStringLiteral("Provider and model"), new HostedTranscriptionSettings(m_session, m_context));

    auto *content = new QWidget;
    m_accountLine = new QLabel;
    // The line can hold an account name, which must not be read as markup.
    m_accountLine->setTextFormat(Qt::PlainText);
    auto *sent = SecondaryLabel::small(QStringLiteral("Audio is sent to your selected transcription provider."));
    sent->setWordWrap(true);
    m_saveAudio = new SettingsSwitch(kSaveAudio);
    m_saveAudio->installEventFilter(this);
    // The content is watched as well, because the switch's ring has to be painted on it.
    content->installEventFilter(this);
    // Copied into the handler, as this local binding ends with the method.
    const PreferenceBinding<bool> saveAudio(m_session, &ProductPreferences::saveAudioAcrossDevices);
    connect(m_saveAudio, &SettingsSwitch::toggled, this, [this, saveAudio](bool checked) {
        saveAudio.set(checked);
        // Reads the stored value back at once, so a write that did not take turns the switch back.
        refresh();
    });
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(new QLabel(kSaveAudio), 0, Qt::AlignVCenter);
    saveRow->addStretch(1);
    saveRow->addWidget(m_saveAudio, 0, Qt::AlignVCenter);
    auto *applies = SecondaryLabel::small(QStringLiteral(
        "Applies to new hosted recordings. Turning this off stops pending uploads. Delete a recording to remove its "
        "stored cloud audio."));
    applies->setWordWrap(true);
    m_accountAction = new HostedAccountAction(m_session);
    auto *action = new QHBoxLayout;
    action->addStretch(1);
    action->addWidget(m_accountAction);
    auto *rows = new QVBoxLayout(content);
    const int padding = SettingsPaneLayout::rowPadding;
    rows->setContentsMargins(padding, padding, padding, padding);
    rows->setSpacing(hostedSpacing);
    rows->addWidget(m_accountLine);
    rows->addWidget(sent);
    rows->addLayout(saveRow);
    rows->addWidget(applies);
    rows->addLayout(action);
    m_hosted = new SettingsGroup(QStringLiteral("Hosted transcription"), content);

    // The constructor set a `QVBoxLayout`, so the cast holds. Index 0 is the Transcription group;
    // a local group already at 1 moves to 3, and one made later is appended at 3, so the order is
    // the same whichever mode came first.
    auto *pane = static_cast<QVBoxLayout *>(layout());
    pane->insertWidget(1, m_provider);
    pane->insertWidget(2, m_hosted);
}

bool TranscriptionSettingsPane::eventFilter(QObject *watched, QEvent *event)
{
    // The switch's focus ring lies outside it, on the group's content.
    if (watched == m_saveAudio && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_saveAudio->parentWidget()->update();
    // The painter may open on the content here because its paint event is being delivered. The
    // ring goes down before the content handles the event, which the base call below lets through.
    if (watched == m_saveAudio->parentWidget() && event->type() == QEvent::Paint) {
        QPainter painter(m_saveAudio->parentWidget());
        m_saveAudio->paintFocusRing(painter);
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptionSettingsPane::refresh()
{
    const bool hosted = m_session.preferences().mode == TranscriptionMode::hosted;
    // Keeps this picker from changing the mode while the session is at work.
    m_mode->picker().setEnabled(!m_session.snapshot().isBusy());
    if (hosted && !m_hosted)
        makeHostedGroups();
    if (!hosted && !m_local) {
        auto *local = new LocalModelSetupView(m_session, m_context);
        m_local = new SettingsGroup(QStringLiteral("Local speech model"), local);
        static_cast<QVBoxLayout *>(layout())->addWidget(m_local);
    }
    // Runs in local mode too once the groups exist, so they are current when shown again.
    // `m_provider` is made together with `m_hosted`, so one check covers both.
    if (m_hosted) {
        m_provider->setVisible(hosted);
        m_hosted->setVisible(hosted);
        const ProductAccount &account = m_session.account();
        m_accountLine->setText(account.isSignedIn ? QStringLiteral("Signed in as ") + account.name
                                                  : m_session.accountDisplayDetail());
        m_saveAudio->showChecked(m_session.preferences().saveAudioAcrossDevices);
        m_accountAction->setVisible(!account.isSignedIn);
    }
    if (m_local)
        m_local->setVisible(!hosted);
}
