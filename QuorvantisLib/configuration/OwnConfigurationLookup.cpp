// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnConfigurationLookup.h"

#include "OpenAIAPIKeyStore.h"

#include <QuorvantisLib/engine/BlockingOperation.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <optional>

// Runs blocking configuration reads through BlockingOperation and awaits each for at most kLimit.
// The two coroutines differ in how they take a timeout: key turns it into a UserFacingError with
// this sentence, processingSelection carries on without a document. Other exceptions of a read
// reach the awaiting caller.
QString OwnConfigurationLookup::keyTimedOutSentence()
{
    return QStringLiteral("The OpenAI key could not be read in time.");
}

QCoro::Task<QString> OwnConfigurationLookup::key(std::function<QString()> read, Scheduler &scheduler)
{
    try {
        QCoro::Task<QString> reading = BlockingOperation::runWithin(std::move(read), kLimit, scheduler);
        QString found = co_await std::move(reading);
        co_return found;
    } catch (const BlockingOperation::TimedOut &) {
    }
    throw UserFacingError(keyTimedOutSentence());
}

QCoro::Task<ProcessingModelSelection> OwnConfigurationLookup::processingSelection(
    std::function<QJsonObject()> readDocument, QProcessEnvironment environment, Scheduler &scheduler)
{
    std::optional<QJsonObject> document;
    try {
        QCoro::Task<QJsonObject> reading = BlockingOperation::runWithin(std::move(readDocument), kLimit, scheduler);
        document = co_await std::move(reading);
    } catch (const BlockingOperation::TimedOut &) {
    }
    // After a timeout the empty object makes each setting fall back to the environment or its
    // default.
    co_return OpenAIAPIKeyStore::processingModelSelection(document.value_or(QJsonObject()), environment);
}
