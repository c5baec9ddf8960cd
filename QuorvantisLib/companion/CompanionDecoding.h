// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CanonicalProject.h"
#include "Recording.h"
#include "RecordingStats.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace QuorvantisCLI {
// How a type the companion prints is named in a decoding failure, and how one JSON text is read as
// it (throwing JsonError when it is not one).
template<typename Value>
struct Decodable;

template<>
struct Decodable<CanonicalProject> {
    static QString typeName() { return QStringLiteral("CanonicalProject"); }
    static CanonicalProject read(const QByteArray &json);
};

template<>
struct Decodable<Recording> {
    static QString typeName() { return QStringLiteral("Recording"); }
    static Recording read(const QByteArray &json);
};

template<>
struct Decodable<QList<Recording>> {
    static QString typeName() { return QStringLiteral("Array<Recording>"); }
    static QList<Recording> read(const QByteArray &json);
};

template<>
struct Decodable<RecordingStats> {
    static QString typeName() { return QStringLiteral("RecordingStats"); }
    static RecordingStats read(const QByteArray &json);
};

// Offers the JSON candidates of `output` to `read` from the last to the first until one is read
// without an error. Throws Failure "No JSON in CLI output" when there is none, else "Failed to
// decode <typeName>: " and the error of the last attempt. A candidate search that stopped at its
// budget is noted in the home's log.
void decodeLastCandidate(const QString &output, const QString &home, const QString &typeName,
                         const std::function<void(const QByteArray &json)> &read);

// The last value of the type in the output that decodes: trailing log lines that happen to be
// JSON do not hide it.
template<typename Value>
Value decode(const QString &output, const QString &home)
{
    std::optional<Value> value;
    decodeLastCandidate(output, home, Decodable<Value>::typeName(),
                        [&value](const QByteArray &json) { value = Decodable<Value>::read(json); });
    return std::move(*value);
}
}
