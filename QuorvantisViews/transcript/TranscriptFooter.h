// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TranscriptPageRules.h"

#include <QWidget>

class ProductLinkButton;
class QLabel;
class TintedSymbolCache;

// The foot of the transcript page: the save state with its symbol, and the recording's latest
// paste with "View paste history" when there is one.
class TranscriptFooter final : public QWidget {
    Q_OBJECT

public:
    explicit TranscriptFooter(TintedSymbolCache &symbols, QWidget *parent = nullptr);

    void present(const TranscriptFooterText &text);

    QLabel &symbolLabel() const { return *m_symbol; }
    QLabel &saveLabel() const { return *m_save; }
    QLabel &pasteLabel() const { return *m_paste; }
    ProductLinkButton &historyButton() const { return *m_history; }
    const TranscriptFooterText &shown() const { return m_shown; }

Q_SIGNALS:
    void historyRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSymbol();

    TintedSymbolCache &m_symbols;
    TranscriptFooterText m_shown;
    QLabel *m_symbol;
    QLabel *m_save;
    QLabel *m_dot;
    QLabel *m_paste;
    ProductLinkButton *m_history;
};
