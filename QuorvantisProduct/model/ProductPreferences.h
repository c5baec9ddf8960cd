// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppAppearance.h"
#include "AutoSubmitSettings.h"
#include "RecordingShortcutTrigger.h"
#include "TranscriptionMode.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The user's settings: how recordings are made, transcribed, pasted, kept and shown. Stored as
// preferences.json (PreferencesStore) and exchanged whole over the control socket. A new document
// holds every default; a reader takes the default for a missing or null member.
struct ProductPreferences {
    // The hosted service's API base when the user has set none.
    static QString defaultAPIBase();

    bool minimizeOnStart = true;   // the compact recorder bar replaces the window while recording
    bool showMenuBar = true;       // the tray icon; while shown, closing the last window does not quit
    bool autoPaste = false;        // auto-submit keys are only ever sent while this is on
    AutoSubmitRules autoSubmitRules;
    bool completionSound = false;
    bool recordingShortcutEnabled = false;
    RecordingShortcutTrigger recordingShortcutTrigger = RecordingShortcutTrigger::custom;
    AppAppearance appearance = AppAppearance::system;
    TranscriptionMode mode = TranscriptionMode::local;
    std::optional<QString> hostedProvider;   // none: the service's recommended provider
    std::optional<QString> hostedModel;      // none: the provider's recommended model
    QString language = QStringLiteral("auto");
    QString microphoneID = QStringLiteral("system");   // the input chosen in the desktop's sound settings
    QString localModelPath;
    QString localExecutablePath;
    bool ollamaEnabled = false;
    QString ollamaBase = QStringLiteral("http://127.0.0.1:11434/");
    QString ollamaModel;
    QString apiBase = defaultAPIBase();   // checked as an APIBase when saved or used, not when read
    bool saveAudioAcrossDevices = false;
    bool retainPasteText = true;
    qint64 pasteRetentionDays = 30;

    // All 22 members, an absent provider or model as null.
    QJsonObject toJson() const;
    // Reads the members in the order above; a member of the wrong type or a raw value that names
    // no case throws JsonError, and rules that break the auto-submit limits throw ProductError
    // before any later member is read. Unknown members are ignored.
    static ProductPreferences fromJson(const QJsonObject &object);

    bool operator==(const ProductPreferences &) const = default;
};
