// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>

#include <QAbstractButton>

class TintedSymbolCache;

// The wide button of a Library row that opens the recording's transcript page: the "waveform"
// symbol in a 32 px column, the title over the transcript preview ("No transcript" without one),
// and the duration at the trailing end, padded by 21 px above and below, all of it the hit area. Its
// accessible name is "Open <title>, <duration>". Space and Return open it. The row around it paints
// its focus ring.
class RecordingOpenButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int verticalPadding = 21;

    RecordingOpenButton(const RecordingItem &item, TintedSymbolCache &symbols, QWidget *parent = nullptr);

    // Shows the recording as it is now: its title, preview and duration.
    void setItem(const RecordingItem &item);

    // The button's height, the same for every recording.
    static int naturalHeight();

    // The label inside the padding, which the focus ring surrounds.
    QRect labelRect() const;
    QString preview() const { return m_preview; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static int labelHeight();

    QString m_title;
    QString m_preview;
    QString m_duration;
    TintedSymbolCache &m_symbols;
};
