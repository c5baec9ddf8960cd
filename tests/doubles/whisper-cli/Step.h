// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Options.h"

#include <QJsonObject>

struct StepInput {
    qint64 frames = 0; // read from the 16 kHz input
    qint64 run = 1;    // the number of this run, from 1
};

// The native step mode: hashes the input and writes the response to `request` that the model's
// "steps" tell (see stand_in::StepAnswer in tests/support): the answer for the request's offset,
// or else the one of this run in order (the last one again past the end). False when the input
// cannot be read or the response cannot be written.
bool answerStep(const Options &options, const QJsonObject &request, const QJsonObject &model, const StepInput &input);
