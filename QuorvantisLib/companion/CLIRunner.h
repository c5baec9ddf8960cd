// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WallClockDeadline.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/PreferencesSuite.h>
#include <QuorvantisPlatform/BundleInfo.h>
#include <QuorvantisPlatform/SecretStore.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Runs of the companion program, each folded into one text: its output, or "ERROR: " and a
// redacted reason. A run blocks its thread for up to its time-out and the grace periods after it,
// so callers hand runs to runPool(), never to the main thread or a pool shared with short work.
namespace CLIRunner {
// Where a run finds the packaged companion and, without an explicit environment, the keys the
// companion is handed; each member left empty is the installed application's own: InstalledBundleInfo,
// the standard preferences, the desktop's keyring.
struct RunServices {
    std::shared_ptr<const BundleInfo> bundle {};
    std::shared_ptr<PreferencesSuite> preferences {};
    std::shared_ptr<SecretStore> secrets {};
};

struct RunRequest {
    QStringList arguments {}; // the companion's, after the resolved command's own
    QString home {};
    double timeout = 120; // seconds, finite and above 0
    // Seconds (finite, above 1) that the run, and any run sharing `wallClockDeadline`, may take in
    // all; at least the deadline's remaining time when one is given.
    std::optional<double> totalWallClockBudget {};
    // Used as it stands. Without one: `environmentProvider`'s, else this process's environment
    // with the companion's PATH, the own OpenAI key and the hosted API's address and key.
    std::optional<QProcessEnvironment> environment {};
    std::optional<WallClockDeadline> wallClockDeadline {};
    std::function<QProcessEnvironment()> environmentProvider {};
    RunServices services {};
};

// The application whose helper folder a run looks in: the given one, else the installed one.
const BundleInfo &bundleOf(const RunServices &services);

// The companion's standard output when it exits 0 (its redacted standard error when the output
// is empty); "ERROR: " and its trimmed, redacted standard error (else output) for another status;
// "ERROR: " and the redacted reason when the run could not start or end in time. Never throws.
QString run(const RunRequest &request);

// As run(), except that a run that exits 0 with empty standard output gives "": whatever it wrote
// on standard error is a diagnostic for the home's log, never a result to deliver.
QString runForStandardOutput(const RunRequest &request);

// The pool every companion run is handed to: eight threads of its own.
BlockingPool &runPool();
}
