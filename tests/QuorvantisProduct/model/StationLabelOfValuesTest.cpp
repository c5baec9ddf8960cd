// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <gtest/gtest.h>

namespace {

const QUuid kStationDevice = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

// A made value keeps its station label only when the label is valid, and every other field as
// given; the same value read from its document keeps the label as stored.
template<typename Value>
void expectStationLabel(Value fields, const char *label, bool kept)
{
    const QString text = QString::fromLatin1(label);
    fields.originStation = text;
    const Value made = Value::make(fields);
    EXPECT_EQ(Value::fromJson(fields.toJson()).originStation, text) << label;
    fields.originStation = kept ? std::optional(text) : std::nullopt;
    EXPECT_EQ(made, fields) << label;
}

TEST(StationLabelOfValues, MakingAnEntryOrAReceiptDropsAnInvalidLabel)
{
    const RecordingItem item { QStringLiteral("rec-1"), QStringLiteral("Notes"), { 1.5 }, 3, {}, std::nullopt,
        std::nullopt, true, RecordingTranscriptionState::complete, std::nullopt, std::nullopt, kStationDevice };
    const PasteReceipt receipt { QStringLiteral("paste-1"), QStringLiteral("rec-1"), QStringLiteral("Editor"),
        std::nullopt, std::nullopt, QStringLiteral("Hello."), { 2.5 }, PasteDelivery::confirmed, std::nullopt,
        std::nullopt, kStationDevice };
    const std::pair<const char *, bool> labels[] = { { "my-host.lan", true }, { "my host", false }, { "my_host", false } };
    for (const auto &[label, kept] : labels) {
        expectStationLabel(item, label, kept);
        expectStationLabel(receipt, label, kept);
    }
}

}
