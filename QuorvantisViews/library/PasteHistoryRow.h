// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteHistorySelection.h"

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QWidget>

#include <functional>

class PasteTextButton;
class ProductSession;
class QLabel;
class QMenu;
class QToolButton;
class SymbolView;
struct ViewContext;

// One receipt of the paste history: its destination (icon and name, the context in its help), the
// pasted text as a button that opens the details, the time, the delivery's status symbol and the
// "Paste receipt actions" menu ("View details", "Copy text", "Delete receipt"), in the page's
// columns with 12 px between them and 8 px above and below. Every action goes through a selection
// of the receipt under the Library generation the row was last given, resolved again when it acts.
class PasteHistoryRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int destinationWidth = 123;
    static constexpr int statusWidth = 24;
    static constexpr int actionsWidth = 28;
    static constexpr int spacing = 12;
    static constexpr int verticalPadding = 8;
    static constexpr int iconFrame = 25;
    static constexpr int statusSymbolSize = 16;
    static constexpr int focusRingOutset = 4;

    // The row's height, the same for every receipt.
    static int naturalHeight();
    // The time column's width: the widest time a row shows in the locale, whole.
    static int timeWidth();

    // `openDetails` is handed the row's selection once it resolves.
    PasteHistoryRow(ProductSession &session, const PasteReceipt &receipt, quint64 generation, const ViewContext &context,
                    std::function<void(const PasteHistorySelection &)> openDetails, QWidget *parent = nullptr);

    const PasteReceipt &receipt() const { return m_receipt; }
    PasteHistorySelection selection() const { return { .receiptID = m_receipt.id, .generation = m_generation }; }
    // The generation the row's actions are taken under from now on.
    void setGeneration(quint64 generation) { m_generation = generation; }

    QWidget &destinationCell() const { return *m_destination; }
    QWidget &destinationIcon() const { return *m_icon; }
    PasteTextButton &textButton() const { return *m_text; }
    QLabel &timeLabel() const { return *m_time; }
    SymbolView &status() const { return *m_status; }
    QToolButton &actionsButton() const { return *m_actionsButton; }
    // The actions' menu; its entries are made when it is about to show.
    QMenu &menu() const { return *m_menu; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void populate();
    std::optional<PasteReceipt> resolve(const PasteHistorySelection &selection) const;

    ProductSession &m_session;
    PasteReceipt m_receipt;
    quint64 m_generation;
    std::function<void(const PasteHistorySelection &)> m_openDetails;
    QWidget *m_destination;
    QWidget *m_icon;
    PasteTextButton *m_text;
    QLabel *m_time;
    SymbolView *m_status;
    QMenu *m_menu;
    QToolButton *m_actionsButton;
};
