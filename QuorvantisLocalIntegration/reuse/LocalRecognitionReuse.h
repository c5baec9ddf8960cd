// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionIdentity.h>

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// Whether an earlier recognition of one session may stand in for a fresh run: builds the
// recognition identity once, keeps it as the baseline, re-validates it cheaply on every later
// request, and once any doubt arises (a failed build, a change, invalidate()) stays off for good.
// Shared by its owner and the owner's background work.
class LocalRecognitionReuse {
public:
    // A tracker for the recognizer shipped with the application, a 64-bit ELF executable for this
    // machine; nothing for a recognizer the user chose or any other file.
    static std::shared_ptr<LocalRecognitionReuse> includedRuntime(const LocalWhisperConfiguration &configuration,
                                                                  const QString &language);

    LocalRecognitionReuse(LocalWhisperConfiguration configuration, QString language);
    ~LocalRecognitionReuse();
    LocalRecognitionReuse(const LocalRecognitionReuse &) = delete;
    LocalRecognitionReuse &operator=(const LocalRecognitionReuse &) = delete;

    // The identity a recognition run now would have, while it is still the baseline's; nothing,
    // and the tracker off, for any failure or change. Never throws: a cancellation by the check
    // also switches the tracker off.
    std::optional<LocalRecognitionIdentity> identity(const LocalRecognitionFile::CancellationCheck &cancellationCheck);

    // Switches the tracker off for good and closes the baseline's monitor, so every copy of that
    // identity reports a change.
    void invalidate();

private:
    const LocalWhisperConfiguration m_configuration;
    const QString m_language;
    std::mutex m_lock;
    std::optional<LocalRecognitionIdentity> m_baseline; // guarded by m_lock
    bool m_unavailable = false;                         // guarded by m_lock
};
