// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlOperations.h"

#include <QHash>

namespace controlOperations {

// Resolves the operation name a client sends to the function that runs it. The keys are what
// clients type, so changing one breaks its callers, and a new operation needs an entry here
// besides its declaration in the header. The entries for "preferences.set" and "account.signOut"
// lead to functions that end by refusing.
Operation find(const QString &name)
{
    // Built on the first call and shared by later ones, which only read it.
    static const QHash<QString, Operation> table {
        { QStringLiteral("status"), status },
        { QStringLiteral("recording.start"), startRecording },
        { QStringLiteral("recording.stop"), stopRecording },
        { QStringLiteral("recording.cancel"), cancelRecording },
        { QStringLiteral("recording.pause"), pauseRecording },
        { QStringLiteral("recording.resume"), resumeRecording },
        { QStringLiteral("recordings.list"), listRecordings },
        { QStringLiteral("recordings.refresh"), refreshRecordings },
        { QStringLiteral("recordings.retryTranscription"), retryTranscription },
        { QStringLiteral("recordings.cancelTranscriptionRetry"), cancelTranscriptionRetry },
        { QStringLiteral("recordings.get"), getRecording },
        { QStringLiteral("recordings.rename"), renameRecording },
        { QStringLiteral("recordings.delete"), deleteRecording },
        { QStringLiteral("pasteHistory.list"), listPasteHistory },
        { QStringLiteral("preferences.get"), getPreferences },
        { QStringLiteral("providers.list"), listProviders },
        { QStringLiteral("preferences.set"), refuseUnawaitedPreferencesSet },
        { QStringLiteral("account.status"), accountStatus },
        { QStringLiteral("account.signIn"), signIn },
        { QStringLiteral("account.signOut"), refuseSignOut },
        { QStringLiteral("account.cancelSignIn"), cancelSignIn },
        { QStringLiteral("window.compact"), setCompactWindow },
    };
    // For a name without an entry, QHash::value gives a value-initialised Operation, which is a
    // null pointer; test it before calling.
    return table.value(name);
}

}
