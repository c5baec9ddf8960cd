// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/SessionSnapshot.h>

#include <QString>

#include <optional>

class ProductSession;
struct CompactRecordingMenuActions;

// One of the four recorder actions the compact recorder, the recorder page and the application's
// menus offer, with the guards under which it acts on the session.
class CompactRecordingAction {
public:
    enum Case { start, pause, resume, stop };

    constexpr CompactRecordingAction(Case value)
        : m_case(value)
    {
    }

    // What the recording menu offers in `phase`: its record item and its pause item.
    static CompactRecordingMenuActions menuActions(RecordingPhase phase, bool isAccountTransitioning);

    constexpr Case value() const { return m_case; }
    // The title of its menu item, e.g. "Start Recording".
    QString menuTitle() const;

    // Acts on `session` where the action applies and does nothing otherwise. Starting in local mode
    // without a speech model leaves the compact recorder and opens the Transcription settings in
    // its place (for an account that may record, outside the preview): returns true then, else
    // false. Main thread only.
    bool perform(ProductSession &session) const;

    constexpr bool operator==(const CompactRecordingAction &) const = default;

private:
    Case m_case;
};

// The recording menu's two items; none where the menu offers nothing.
struct CompactRecordingMenuActions {
    std::optional<CompactRecordingAction> record {};
    std::optional<CompactRecordingAction> pause {};

    bool operator==(const CompactRecordingMenuActions &) const = default;
};

// Whether starting in these circumstances opens the Transcription settings instead: an account
// that may record, outside the preview, local mode without a speech model.
bool startOpensTranscriptionSettings(const ProductSession &session);

// Why a start opened the Transcription settings, as the notice area says it.
inline const QString kSpeechModelNeeded = QStringLiteral(
    "To record on this computer, download a speech model or choose your own under Advanced.");

// Opens the Transcription settings in place of a start, saying why.
void openTranscriptionSettingsForModel(ProductSession &session);
