// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line the stand-in accepts: the recognizer options of a one-shot run and of a native
// step, each at most once.
struct Options {
    QStringList arguments; // as given
    QString model;
    QString file;
    QString outputBase;
    QString language;
    QString request; // of a native step
    bool outputText = false;
    bool stepMode = false;
};

// nullopt for an unknown option, a missing value, a run without its model, input and output base,
// or a request file without the step mode or the other way round.
std::optional<Options> parseOptions(int argc, char *argv[]);
