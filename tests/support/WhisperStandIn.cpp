// SPDX-License-Identifier: GPL-3.0-or-later
#include "WhisperStandIn.h"

#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <gtest/gtest.h>

namespace stand_in {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

namespace {

// Writes the least significant byte first whatever the host's byte order: a quint16 of 1 becomes
// the bytes 01 00. T sets the width, so callers name it explicitly.
template<typename T>
void appendLittleEndian(QByteArray &bytes, T value)
{
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, sizeof(T));
}

} // namespace

QJsonObject StepAnswer::toJson() const
{
    QJsonArray tokens;
    for (const qint32 token : promptTokens)
        tokens.append(token);
    QJsonObject answer{{QStringLiteral("text"), text},
                       {QStringLiteral("promptTokens"), tokens},
                       {QStringLiteral("wrongEcho"), wrongEcho},
                       {QStringLiteral("broken"), broken},
                       {QStringLiteral("touchModel"), touchModel}};
    // Unset optionals are left out of the object rather than written as 0 or false, so that "not
    // set" stays distinct from a set zero.
    if (atOffsetSamples16k)
        answer.insert(QStringLiteral("atOffsetSamples16k"), *atOffsetSamples16k);
    if (inputSamples16k)
        answer.insert(QStringLiteral("inputSamples16k"), *inputSamples16k);
    if (nextSeekSamples16k)
        answer.insert(QStringLiteral("nextSeekSamples16k"), *nextSeekSamples16k);
    if (eofComplete)
        answer.insert(QStringLiteral("eofComplete"), *eofComplete);
    if (segments)
        answer.insert(QStringLiteral("segments"), *segments);
    if (settingsSHA256)
        answer.insert(QStringLiteral("settingsSHA256"), *settingsSHA256);
    if (resolvedLanguage)
        answer.insert(QStringLiteral("resolvedLanguage"), *resolvedLanguage);
    return answer;
}

QString executable()
{
    return QStringLiteral(QUORVANTIS_WHISPER_STAND_IN);
}

QString launcher()
{
    return QStringLiteral(QUORVANTIS_SANDBOX_LAUNCHER);
}

QString testLauncher(const QString &variant)
{
    // The macro and the path are adjacent literals that join at compile time; "filter-only" gives
    // a file name of "quorvantis-sandbox-launcher-filter-only".
    return QStringLiteral(QUORVANTIS_TEST_LAUNCHERS "/quorvantis-sandbox-launcher-") + variant;
}

QString reportFolder(const QString &home)
{
    const QString folder = home + QStringLiteral("/reports");
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
}

std::shared_ptr<PosixSpawnSandboxLauncher> reportingLauncher(const QString &home)
{
    return std::make_shared<PosixSpawnSandboxLauncher>(launcher(), QStringList{reportFolder(home)});
}

void writeModel(const QString &path, const Behaviour &behaviour)
{
    QJsonObject payload{{QStringLiteral("text"), behaviour.text},
                        {QStringLiteral("exitCode"), behaviour.exitCode},
                        {QStringLiteral("sleepSeconds"), behaviour.sleepSeconds},
                        {QStringLiteral("sleepForever"), behaviour.sleepForever},
                        {QStringLiteral("grandchild"), behaviour.grandchild},
                        {QStringLiteral("killSignal"), behaviour.killSignal},
                        {QStringLiteral("report"), behaviour.report}};
    if (!behaviour.textsByFrames.isEmpty()) {
        QJsonObject byFrames;
        // JSON keys are strings, so a frame count of 16000 becomes the key "16000".
        for (auto it = behaviour.textsByFrames.cbegin(); it != behaviour.textsByFrames.cend(); ++it)
            byFrames.insert(QString::number(it.key()), it.value());
        payload.insert(QStringLiteral("textsByFrames"), byFrames);
    }
    if (!behaviour.texts.isEmpty())
        payload.insert(QStringLiteral("texts"), QJsonArray::fromStringList(behaviour.texts));
    // JSON strings hold Unicode text, so bytes that may not be valid UTF-8 travel as Base64.
    if (!behaviour.textBytes.isEmpty())
        payload.insert(QStringLiteral("textBase64"), QString::fromLatin1(behaviour.textBytes.toBase64()));
    if (behaviour.outputBytes)
        payload.insert(QStringLiteral("outputBytes"), *behaviour.outputBytes);
    if (behaviour.probe)
        payload.insert(QStringLiteral("probe"), *behaviour.probe);
    QJsonArray steps;
    for (const StepAnswer &answer : behaviour.steps)
        steps.append(answer.toJson());
    payload.insert(QStringLiteral("steps"), steps);
    // The header is 8 bytes, the 4 of "lmgg" and a 4-byte integer, so the JSON starts at offset 8.
    QByteArray bytes("lmgg");
    appendLittleEndian<qint32>(bytes, 51865);
    bytes.append(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    // Spaces after a JSON value are plain whitespace, so the padding leaves the payload readable:
    // 300 bytes get 724 spaces, while 1,024 or more stay as they are.
    if (bytes.size() < 1024)
        bytes.append(QByteArray(1024 - bytes.size(), ' '));
    writeFile(path, bytes);
}

QStringList oneShotArguments(const QString &model, const QString &input, const QString &outputBase)
{
    // "--output-txt" is a switch without a value; the base path belongs to "--output-file" after
    // it.
    return {QStringLiteral("--model"),     model,          QStringLiteral("--file"),       input,
            QStringLiteral("--language"),  QStringLiteral("en"), QStringLiteral("--threads"), QStringLiteral("4"),
            QStringLiteral("--output-txt"), QStringLiteral("--output-file"), outputBase,
            QStringLiteral("--no-timestamps"), QStringLiteral("--no-prints"), QStringLiteral("--no-gpu")};
}

void writeWav(const QString &path, qint64 frames, int sampleRate, int channels)
{
    // Two bytes per sample: 16,000 mono frames give 32,000 data bytes, a RIFF size of 32,036 and a
    // file of 32,044. The size fields are 32 bits wide, so the data must stay below 4 GiB.
    const quint32 dataSize = quint32(frames * channels * 2);
    QByteArray bytes("RIFF");
    appendLittleEndian<quint32>(bytes, 36 + dataSize);
    bytes.append("WAVEfmt ");
    appendLittleEndian<quint32>(bytes, 16);
    appendLittleEndian<quint16>(bytes, 1);
    appendLittleEndian<quint16>(bytes, quint16(channels));
    appendLittleEndian<quint32>(bytes, quint32(sampleRate));
    appendLittleEndian<quint32>(bytes, quint32(sampleRate * channels * 2));
    appendLittleEndian<quint16>(bytes, quint16(channels * 2));
    appendLittleEndian<quint16>(bytes, 16);
    bytes.append("data");
    appendLittleEndian<quint32>(bytes, dataSize);
    bytes.append(QByteArray(dataSize, '\0'));
    writeFile(path, bytes);
}

QList<QJsonObject> readReports(const QString &path)
{
    QFile file(path);
    QList<QJsonObject> reports;
    // A file that cannot be opened, such as one never written, gives an empty list and no test
    // failure.
    if (!file.open(QIODevice::ReadOnly))
        return reports;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Splitting leaves an empty piece after the final newline, which is not a report. A line
        // that is not a JSON object still counts, as an empty object.
        if (!line.isEmpty())
            reports.append(QJsonDocument::fromJson(line).object());
    }
    return reports;
}

} // namespace stand_in
