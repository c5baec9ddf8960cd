// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingSubmission.h"

#include <QString>
#include <QUuid>

#include <optional>

// One paste of one text, as the coordinator hands it to the delivery's completion and settlement.
struct PasteDeliveryTransaction {
    QUuid id;
    QString text;
    std::optional<quint64> generation; // the pipeline generation the text belongs to
    // The automatic submit's record; absent until the completion step fills it, and absent for a
    // transaction without an automatic submit.
    std::optional<RecordingSubmission> submission;

    bool operator==(const PasteDeliveryTransaction &) const = default;
};
