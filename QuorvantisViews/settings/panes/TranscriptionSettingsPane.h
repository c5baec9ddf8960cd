// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class HostedAccountAction;
class ProductSession;
class QLabel;
class SettingsGroup;
class SettingsPickerRow;
class SettingsSwitch;

// The Transcription settings pane: the mode and the language, then in hosted mode "Provider and
// model" and "Hosted transcription", in local mode "Local speech model". A change of mode swaps the
// groups in place as soon as the session publishes it; each mode's groups are made when first shown.
class TranscriptionSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int hostedSpacing = 12;

    TranscriptionSettingsPane(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    SettingsPickerRow &modeRow() const { return *m_mode; }
    SettingsPickerRow &languageRow() const { return *m_language; }
    // Null until hosted mode was shown.
    SettingsGroup *providerGroup() const { return m_provider; }
    SettingsGroup *hostedGroup() const { return m_hosted; }
    QLabel *accountLine() const { return m_accountLine; }
    SettingsSwitch *saveAudioSwitch() const { return m_saveAudio; }
    HostedAccountAction *accountAction() const { return m_accountAction; }
    // Null until local mode was shown.
    SettingsGroup *localGroup() const { return m_local; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeHostedGroups();
    void refresh();

    ProductSession &m_session;
    ViewContext m_context;
    SettingsPickerRow *m_mode;
    SettingsPickerRow *m_language;
    SettingsGroup *m_provider = nullptr;
    SettingsGroup *m_hosted = nullptr;
    QLabel *m_accountLine = nullptr;
    SettingsSwitch *m_saveAudio = nullptr;
    HostedAccountAction *m_accountAction = nullptr;
    SettingsGroup *m_local = nullptr;
};
