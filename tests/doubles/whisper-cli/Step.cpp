// SPDX-License-Identifier: GPL-3.0-or-later
#include "Step.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

// Plays one native step from a script. answerStep picks an answer object from the model's "steps",
// takes each response field from it or from a default worked out from the request and the input,
// and writes the JSON beside the output base. The deliberate faults come late and in order: a
// wrong echo goes in after the next context has been built from the right values, and a broken
// response is cut after it has been serialized.
std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt;
}

// An answer tied to the offset wins over the order of runs. Otherwise the run, counted from 1, is
// capped at the list's length: with three answers, run 2 takes index 1 and run 7 takes index 2. An
// empty list gives an empty object, which leaves every response field at its default.
QJsonObject chosenAnswer(const QJsonArray &answers, qint64 offset, qint64 run)
{
    for (const QJsonValue &answer : answers) {
        const QJsonValue at = answer.toObject().value(QStringLiteral("atOffsetSamples16k"));
        // An absent offset would read as 0, so without the first test an untied answer would match
        // a request at offset 0.
        if (!at.isUndefined() && at.toInteger() == offset)
            return answer.toObject();
    }
    if (answers.isEmpty())
        return {};
    return answers.at(std::min<qint64>(run, answers.size()) - 1).toObject();
}

// Another digest, number or flag in place of `value`.
QJsonValue wrong(const QJsonValue &value)
{
    if (value.isBool())
        return !value.toBool();
    if (value.isString()) {
        QString text = value.toString();
        // Changing one character keeps the length, and a hex digest stays well-formed hex.
        text[0] = text[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    }
    // Adding 160 keeps a multiple of 160 a multiple, so the number differs without breaking the
    // default seek's rounding.
    return value.toInteger() + 160;
}

// Puts a copy of the model in its place, as a model replaced during the run would be. The model's
// folder must be one the stand-in may write to.
void replace(const QString &path)
{
    const std::optional<QByteArray> bytes = readAll(path);
    QFile copy(path + QStringLiteral(".new"));
    if (bytes && copy.open(QIODevice::WriteOnly | QIODevice::Truncate) && copy.write(*bytes) == bytes->size()) {
        // Closing flushes the buffered bytes, so the file is complete before it takes the model's
        // name.
        copy.close();
        // The rename swaps the file in one step: the path holds either the old model or the whole
        // copy, which has the same bytes but is another file.
        std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(path).constData());
    }
}

} // namespace

bool answerStep(const Options &options, const QJsonObject &request, const QJsonObject &model, const StepInput &input)
{
    const std::optional<QByteArray> wav = readAll(options.file);
    if (!wav)
        return false;

    const bool final = request.value(QStringLiteral("final")).toBool();
    const qint64 offset = request.value(QStringLiteral("offsetSamples16k")).toInteger();
    const QJsonObject answer =
        chosenAnswer(model.value(QStringLiteral("steps")).toArray(), offset, input.run);
    // The model's JSON was parsed by the caller already, and the response echoes the request's
    // model digest, so the swap changes nothing in this answer.
    if (answer.value(QStringLiteral("touchModel")).toBool())
        replace(options.model);

    const QJsonObject context = request.value(QStringLiteral("context")).toObject();
    const QString language = options.language == QLatin1String("auto") ? QStringLiteral("en") : options.language;
    const qint64 samples = answer.value(QStringLiteral("inputSamples16k")).toInteger(input.frames);
    // A final step uses up all samples by default; an earlier one rounds down to a multiple of
    // 160, so 16100 samples give a seek of 16000. A scripted value replaces either.
    const qint64 seek =
        answer.value(QStringLiteral("nextSeekSamples16k")).toInteger(final ? samples : samples - samples % 160);
    const QString text = answer.value(QStringLiteral("text")).toString();
    // Scripted segments are taken even when the list is empty. Without them, a text becomes a
    // single segment from 0 to the seek, and an empty text becomes none.
    const QJsonArray segments = answer.contains(QStringLiteral("segments"))
        ? answer.value(QStringLiteral("segments")).toArray()
        : text.isEmpty() ? QJsonArray()
                         : QJsonArray{QJsonObject{{QStringLiteral("startSamples16k"), 0},
                                                  {QStringLiteral("endSamples16k"), seek},
                                                  {QStringLiteral("text"), text}}};
    // The settings digest and the language fall back in turn from the answer to the request's
    // context and then to a fixed value, which serves a request that brings no context.
    QJsonObject response{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("final"), final},
        {QStringLiteral("offsetSamples16k"), offset},
        {QStringLiteral("inputSamples16k"), samples},
        {QStringLiteral("inputSHA256"),
         QString::fromLatin1(QCryptographicHash::hash(*wav, QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("modelSHA256"), request.value(QStringLiteral("modelSHA256"))},
        {QStringLiteral("helperSHA256"), request.value(QStringLiteral("helperSHA256"))},
        {QStringLiteral("settingsSHA256"),
         answer.value(QStringLiteral("settingsSHA256"))
             .toString(context.value(QStringLiteral("settingsSHA256")).toString(QString(64, QLatin1Char('5'))))},
        {QStringLiteral("nextSeekSamples16k"), seek},
        {QStringLiteral("eofComplete"), answer.value(QStringLiteral("eofComplete")).toBool(final && seek == samples)},
        {QStringLiteral("resolvedLanguage"),
         answer.value(QStringLiteral("resolvedLanguage")).toString(context.value(QStringLiteral("resolvedLanguage")).toString(language))},
        {QStringLiteral("segments"), segments},
        {QStringLiteral("text"), text},
    };
    // A step that used up nothing hands on no context. The next offset counts from the start of
    // the whole input: offset 16000 with a seek of 8000 gives 24000.
    if (seek > 0)
        response.insert(QStringLiteral("nextContext"),
                        QJsonObject{{QStringLiteral("schemaVersion"), 1},
                                    {QStringLiteral("nextOffsetSamples16k"), offset + seek},
                                    {QStringLiteral("helperSHA256"), response.value(QStringLiteral("helperSHA256"))},
                                    {QStringLiteral("modelSHA256"), response.value(QStringLiteral("modelSHA256"))},
                                    {QStringLiteral("settingsSHA256"), response.value(QStringLiteral("settingsSHA256"))},
                                    {QStringLiteral("resolvedLanguage"), response.value(QStringLiteral("resolvedLanguage"))},
                                    {QStringLiteral("promptTokens"), answer.value(QStringLiteral("promptTokens")).toArray()}});
    const QString wrongEcho = answer.value(QStringLiteral("wrongEcho")).toString();
    if (!wrongEcho.isEmpty())
        response.insert(wrongEcho, wrong(response.value(wrongEcho)));

    QByteArray bytes = QJsonDocument(response).toJson(QJsonDocument::Compact);
    // Drops the closing brace, which leaves the JSON unparsable.
    if (answer.value(QStringLiteral("broken")).toBool())
        bytes.chop(1);
    QFile file(options.outputBase + QStringLiteral(".step.json"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
