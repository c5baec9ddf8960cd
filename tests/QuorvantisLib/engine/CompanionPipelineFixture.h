// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingEngineFixture.h"

#include <tests/QuorvantisLib/companion/CompanionScript.h>
#include <tests/support/ScopedEnvironmentVariable.h>

#include <QDir>

// What parseError makes of a companion's report of an invalid key.
inline const QString kInvalidKeySentence
    = QStringLiteral("OpenAI API key invalid or expired \u2014 update it in Quorvantis Settings");

// A standalone engine whose companion runs go to the stand-in, following a script in the engine's
// home, with the editor in front and trust, so that a delivered text is pasted into its field.
class CompanionPipelineTest : public RecordingEngineTest {
protected:
    CompanionPipelineTest()
    {
        provider = nullptr;
        trusted = true;
        applications[kEditorPid] = editor();
        frontmost = FrontmostAppSnapshot{kEditorPid, kEditor, ProcessLaunchDate{100}};
        showEditorInFront();
        engine().operations().companionServices = services;
    }

    // A capture of the editor in front, started and cancelled: a text delivered for the engine's
    // generation now is pasted into the editor.
    void passOneEditorCapture() { passOneGeneration(RecordingPasteTargetSelection::frontmostApplication()); }

    // Every run prints `stdout`, then `stderr`, and exits 0, unless `error` makes it an "ERROR:".
    void companionAnswers(const QJsonArray &steps)
    {
        script.write({ CompanionScript::command({ QStringLiteral("--json") }, steps) });
    }
    void companionPrints(const QString &output)
    {
        companionAnswers({ CompanionScript::step("stdout", output) });
    }

    // The argument lists of the stand-in's runs so far, in order.
    QList<QStringList> companionRuns() const
    {
        QList<QStringList> runs;
        for (const QJsonObject &report : script.reports()) {
            QStringList arguments;
            for (const QJsonValue &argument : report.value(QStringLiteral("arguments")).toArray())
                arguments.append(argument.toString());
            runs.append(arguments);
        }
        return runs;
    }

    // Lets virtual and real time run until `done` holds (paste transactions wait in virtual time,
    // companion runs in real time), then delivers what is still posted.
    bool settle(const std::function<bool()> &done)
    {
        for (int round = 0; round < 400 && !done(); ++round) {
            scheduler.advance(std::chrono::milliseconds(50));
            runUntil(done, std::chrono::milliseconds(10));
        }
        deliverPostedEvents();
        return done();
    }

    // The trace lines of `trace`, from the stage on: "<stage>" or "<stage> <detail>".
    QStringList traceLines(const RecordingPipelineTrace &trace) const
    {
        QStringList lines;
        const QString marker = QStringLiteral("pipeline_id=") + trace.pipelineID() + QStringLiteral(" stage=");
        for (const QString &line : log().split(u'\n')) {
            const qsizetype at = line.indexOf(marker);
            if (at < 0)
                continue;
            QString rest = line.mid(at + marker.size());
            // "<stage> elapsed_ms=<n>[ <detail>]" without the time.
            const qsizetype elapsed = rest.indexOf(QStringLiteral(" elapsed_ms="));
            const qsizetype detail = rest.indexOf(u' ', elapsed + 1);
            rest = rest.left(elapsed) + (detail < 0 ? QString() : rest.mid(detail));
            lines.append(rest);
        }
        return lines;
    }

    QStringList scratchFiles() const
    {
        return QDir(home.filePath(QStringLiteral(".tavro/quorvantis/tmp"))).entryList(QDir::Files | QDir::Hidden);
    }

    CompanionScript script { home.path() };
    ScopedEnvironmentVariable scriptPath { "QUORVANTIS_COMPANION_SCRIPT", script.path().toUtf8() };
    CLIRunner::RunServices services = CompanionScript::standInServices(home.filePath(QStringLiteral("standard")));
};
