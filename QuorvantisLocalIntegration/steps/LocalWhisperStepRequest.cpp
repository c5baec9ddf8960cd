// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperStepRequest.h"

#include <QJsonDocument>

QJsonObject LocalWhisperStepRequest::toJson() const
{
    // A missing context becomes an explicit null, so a request with none has the same keys as one
    // that carries it.
    return {
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("final"), final},
        {QStringLiteral("offsetSamples16k"), offsetSamples16k},
        {QStringLiteral("inputSHA256"), inputSHA256},
        {QStringLiteral("modelSHA256"), modelSHA256},
        {QStringLiteral("helperSHA256"), helperSHA256},
        {QStringLiteral("context"), context ? QJsonValue(context->toJson()) : QJsonValue(QJsonValue::Null)},
    };
}

QByteArray LocalWhisperStepRequest::encoded() const
{
    // Keys come out in QJsonObject's sorted order, not in the order toJson lists them.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}
