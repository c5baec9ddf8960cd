// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CompactRecordingIndicator.h"

#include <QWidget>

class TintedSymbolCache;

// The state mark at the start of the compact recorder: a green checkmark ("Pasted") or a secondary
// hourglass ("In progress") at 11 px, else an 8 px dot, secondary while idle, red while recording
// and orange while paused or failed. The dots carry no name: the message beside them says it.
class CompactRecordingIndicatorView final : public QWidget {
    Q_OBJECT

public:
    // Wide enough for the symbols, which are larger than the dot.
    static constexpr int side = 11;
    static constexpr int dotDiameter = 8;

    explicit CompactRecordingIndicatorView(TintedSymbolCache &symbols, QWidget *parent = nullptr);

    void setIndicator(CompactRecordingIndicator indicator);
    CompactRecordingIndicator indicator() const { return m_indicator; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TintedSymbolCache &m_symbols;
    CompactRecordingIndicator m_indicator = CompactRecordingIndicator::idle;
};
