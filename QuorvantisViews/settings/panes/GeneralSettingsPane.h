// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductSession;
class SettingsGroup;

// The General settings pane: "Recording", "App", "Auto-submit" (only while auto-paste is on),
// "Updates" (only with an available updater) and "Paste history". Turning auto-paste on shows the
// Accessibility row and the auto-submit rules at once; turning it off hides both, the stored rules
// kept.
class GeneralSettingsPane final : public QWidget {
    Q_OBJECT

public:
    GeneralSettingsPane(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    SettingsGroup &recordingGroup() const { return *m_recording; }
    SettingsGroup &autoSubmitGroup() const { return *m_autoSubmit; }
    // Null without an updater.
    SettingsGroup *updatesGroup() const { return m_updates; }

private:
    void refresh();

    ProductSession &m_session;
    SettingsGroup *m_recording;
    QWidget *m_accessibilityDivider;
    QWidget *m_accessibilityRow;
    SettingsGroup *m_autoSubmit;
    SettingsGroup *m_updates = nullptr;
};
