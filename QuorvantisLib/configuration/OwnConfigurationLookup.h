// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessingModelSelection.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>

class Scheduler;

// The standalone mode's own configuration as a capture start and the classifier need it, read
// off the calling thread. The own key's lookup (OpenAIAPIKeyStore::load) reads the keyring,
// config.json and the env files below "<home>/.secrets", and the processing settings read
// config.json, with blocking calls that may wait on another process or on the disk; the main
// thread never waits on them. Each read runs on the blocking pool, everything it uses held by
// value, and is awaited for at most kLimit on the caller's scheduler.
namespace OwnConfigurationLookup {

// The keyring's own read gives up after a second; the rest is the time the files may take.
inline constexpr std::chrono::milliseconds kLimit{2000};

// The sentence of a key lookup that did not end within kLimit.
QString keyTimedOutSentence();

// The key `read` gives, "" for none. Throws UserFacingError with keyTimedOutSentence() once kLimit
// has passed first; the read then ends on its own and its key is dropped.
QCoro::Task<QString> key(std::function<QString()> read, Scheduler &scheduler);

// The processing settings of `environment` and the document `readDocument` gives (config.json).
// A document that is not read within kLimit counts as an unreadable one: the environment's
// settings, else the defaults.
QCoro::Task<ProcessingModelSelection> processingSelection(std::function<QJsonObject()> readDocument,
                                                          QProcessEnvironment environment, Scheduler &scheduler);

}
