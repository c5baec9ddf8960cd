// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExecutionError.h"

#include <QLocale>

#include <cstring>

namespace CLIRunner {
// Builds the errors of a run, each with a finished sentence for the user and the data behind it.
// The base class takes the sentence at construction, so each factory composes it first and then
// fills in the fields of its kind, leaving the others at their defaults. Equality therefore looks
// at the kind before the fields that belong to it.
QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

ExecutionError::ExecutionError(Kind kind, QString description)
    : UserFacingError(std::move(description))
    , m_kind(kind)
{
}

ExecutionError ExecutionError::timedOut(QString executable, double seconds)
{
    // The sentence must be built before the path is moved into the error below. Both arguments go
    // into one arg call, so a "%1" within the path is not taken for a placeholder.
    ExecutionError error(Kind::timedOut,
                         QStringLiteral("Command timed out after %1 seconds: %2")
                             .arg(QLocale::system().toString(seconds, 'g', QLocale::FloatingPointShortest), executable));
    error.m_executable = std::move(executable);
    error.m_seconds = seconds;
    return error;
}

ExecutionError ExecutionError::captureFailed(CaptureOperation operation, int code)
{
    const QString doing = operation == CaptureOperation::poll ? QStringLiteral("waiting for") : QStringLiteral("reading");
    ExecutionError error(Kind::captureFailed,
                         QStringLiteral("Failed to capture command output while %1: %2").arg(doing, systemMessage(code)));
    error.m_operation = operation;
    error.m_code = code;
    return error;
}

ExecutionError ExecutionError::deadlineExhausted()
{
    return ExecutionError(Kind::deadlineExhausted,
                          QStringLiteral("Command timed out: insufficient time remains to start safely."));
}

bool ExecutionError::operator==(const ExecutionError &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::timedOut:
        return m_executable == other.m_executable && m_seconds == other.m_seconds;
    case Kind::captureFailed:
        return m_operation == other.m_operation && m_code == other.m_code;
    case Kind::deadlineExhausted:
        return true;
    }
    return false;
}

PosixError::PosixError(int code, const QString &failed)
    : PosixError(code, Sentence { failed + QStringLiteral(": ") + systemMessage(code) })
{
}

// The Sentence wrapper keeps this overload apart from the public one, which would append the
// system's text.
PosixError::PosixError(int code, Sentence sentence)
    : UserFacingError(std::move(sentence.text))
    , m_code(code)
{
}

PosixError PosixError::withoutSystemText(int code, const QString &sentence)
{
    return PosixError(code, Sentence { sentence });
}
}
