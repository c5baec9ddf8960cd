// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <QString>

namespace CLIRunner {
// What a capture failure was doing: reading the pipe, or waiting for it to become readable.
enum class CaptureOperation { read, poll };

// Why a companion run failed: it ran out of time, its output could not be captured, or too little
// of a shared budget was left to start it.
class ExecutionError : public UserFacingError {
public:
    enum class Kind { timedOut, captureFailed, deadlineExhausted };

    // "Command timed out after 120 seconds: <executable>", the seconds in the locale's numbers.
    static ExecutionError timedOut(QString executable, double seconds);
    // "Failed to capture command output while reading: <the system's text for code>", or
    // "… while waiting for: …" for a poll.
    static ExecutionError captureFailed(CaptureOperation operation, int code);
    static ExecutionError deadlineExhausted();

    Kind kind() const { return m_kind; }
    const QString &executable() const { return m_executable; }
    double seconds() const { return m_seconds; }
    CaptureOperation operation() const { return m_operation; }
    int systemCode() const { return m_code; }

    bool operator==(const ExecutionError &other) const;

private:
    ExecutionError(Kind kind, QString description);

    Kind m_kind;
    QString m_executable;
    double m_seconds = 0;
    CaptureOperation m_operation = CaptureOperation::read;
    int m_code = 0;
};

// A failed system call while a capture is prepared: the system's error number and "<what failed>:
// <the system's text>".
class PosixError : public UserFacingError {
public:
    PosixError(int code, const QString &failed);
    // A failure whose sentence stands without the system's text.
    static PosixError withoutSystemText(int code, const QString &sentence);

    int systemCode() const { return m_code; }

private:
    struct Sentence {
        QString text;
    };
    PosixError(int code, Sentence sentence);

    int m_code;
};

// The system's text for an error number.
QString systemMessage(int code);
}
