// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class TintedSymbolCache;
struct ViewContext;

// The label of the per-recording menu buttons: the toolbar symbol "ellipsis.circle" in its own
// secondary colour, centred in a frame 28 pixels wide and `height` high. It only paints: clicks go
// through to the button it labels.
class RecordingMoreSymbol final : public QWidget {
    Q_OBJECT

public:
    static constexpr int frameWidth = 28;

    RecordingMoreSymbol(int height, const ViewContext &context, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TintedSymbolCache &m_symbols;
};
