// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class TintedSymbolCache;

// The microphone's name after the "mic" symbol, on one line, cut at its tail when it is too wide,
// in the primary colour of the current appearance. Read by a screen reader as its name.
class MicrophoneLabel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int symbolSize = 13;
    static constexpr int spacing = 5;

    explicit MicrophoneLabel(TintedSymbolCache &symbols, QWidget *parent = nullptr);

    void setName(const QString &name);
    const QString &name() const { return m_name; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TintedSymbolCache &m_symbols;
    QString m_name;
};
