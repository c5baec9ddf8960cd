// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingShortcutRegistration.h"

#include <QuorvantisProduct/model/RecordingShortcutTrigger.h>

#include <QObject>
#include <QPointer>

#include <memory>

class ProductSession;
struct ProductPreferences;

// Follows the shortcut preferences with the registration, and turns each completed gesture into a
// start or a stop of the session, unless the shortcut test takes it or toggling is unsafe at that
// moment. The toggle runs on a later turn of the main loop, after the release handler has
// returned, and checks again that nothing it relied on moved meanwhile. Main thread.
class RecordingShortcutController final : public QObject {
    Q_OBJECT

public:
    // Keeps `session` weakly.
    RecordingShortcutController(ProductSession &session, std::unique_ptr<RecordingShortcutRegistration> registration);
    ~RecordingShortcutController() override;

    // Re-arms only when `recordingShortcutEnabled` changed, or the trigger changed while enabled;
    // nothing for a preview session or after shutdown().
    void update(const ProductPreferences &preferences);
    // Disarms for good: later updates and late gestures do nothing.
    void shutdown();

    RecordingShortcutRegistration &registration() const { return *m_registration; }

private:
    void enqueueKeyUp();
    void toggle(quint64 controlGeneration, quint64 diagnosticGeneration, quint64 recordingControlGeneration,
        bool wasCapturing);

    QPointer<ProductSession> m_session;
    std::unique_ptr<RecordingShortcutRegistration> m_registration;
    bool m_installed = false;
    bool m_enabled = false;
    RecordingShortcutTrigger m_trigger = RecordingShortcutTrigger::custom;
    bool m_terminated = false;
    quint64 m_generation = 0;
};
