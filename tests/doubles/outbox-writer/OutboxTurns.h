// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/library/Outbox.h>

#include <QString>

#include <array>

// The outboxes the outbox writer writes by turns, over and over: up to 1000 deletions and a few
// hundred receipts with long texts, so that a write takes many blocks, and empty ones between.
inline constexpr std::array<std::pair<int, int>, 5> kOutboxTurnSizes{{{1000, 0}, {0, 300}, {3, 1}, {400, 150}, {0, 0}}};

inline Outbox outboxOfTurn(std::size_t turn)
{
    const std::size_t phase = turn % kOutboxTurnSizes.size();
    const auto [deletions, receipts] = kOutboxTurnSizes[phase];
    Outbox outbox;
    for (int index = 0; index < deletions; ++index)
        outbox.deletions.insert(QStringLiteral("recording-%1-%2").arg(phase).arg(index),
                                DeletionIntent{.audioURL = QUrl(QStringLiteral("file:///home/user/recording-%1.wav").arg(index))});
    for (int index = 0; index < receipts; ++index) {
        PasteReceipt receipt;
        receipt.id = QStringLiteral("receipt-%1-%2").arg(phase).arg(index);
        receipt.destination = QStringLiteral("Editor");
        receipt.text = QString(400, QLatin1Char('a' + index % 26));
        receipt.createdAt = ReferenceDate{800'000'000.5 + index};
        outbox.receipts.append(receipt);
        outbox.titles.insert(receipt.id, QStringLiteral("Title %1").arg(index));
    }
    return outbox;
}
