// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteHistorySelection.h"

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class ProductSession;
class QPushButton;
class QShortcut;
class QToolButton;
class QVBoxLayout;
struct ViewContext;

// One paste receipt in place of the paste history's list: the header "Paste details" with the
// back button, then in a column at most 640 px wide, 24 px in and centred, 18 px between rows: the
// destination and delivery, the date and the computer it came from, the context, the note on an
// unverified paste, the auto-submit outcome, the way to the auto-paste settings after a failed
// paste, a divider, the selectable text and "Copy text". It keeps only its selection, resolved
// again at each change of the session and in each action; while it names nothing the view shows
// nothing. The back button takes Escape while the profile menu is closed.
class PasteReceiptDetails final : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 640;
    static constexpr int inset = 24;
    static constexpr int rowSpacing = 18;
    static constexpr int textLineSpacing = 5;

    // The rows a receipt shows, in this order.
    enum class Row {
        destination,
        origin,
        context, // with a context
        attemptedNote, // for an unverified paste
        submission, // with a submission: its title…
        submissionDetail, // …and its sentence
        reviewSettings, // for a failed paste
        divider,
        text,
        copy,
    };
    static QList<Row> rows(const PasteReceipt &receipt);

    // Row 2: the date, "  ·  From " and the computer, "Unknown computer" without a valid one.
    static QString originLine(const PasteReceipt &receipt);
    // Row 9: the text, or a sentence saying it was not kept.
    static QString shownText(const PasteReceipt &receipt);

    PasteReceiptDetails(ProductSession &session, PasteHistorySelection selection, std::function<void()> dismiss,
                        const ViewContext &context, QWidget *parent = nullptr);

    const PasteHistorySelection &selection() const { return m_selection; }
    // The receipt shown; none while the selection does not resolve.
    const std::optional<PasteReceipt> &shown() const { return m_shown; }
    QToolButton &backButton() const { return *m_back; }
    // Null while nothing is shown.
    QPushButton *copyButton() const { return m_copy; }

protected:
    void changeEvent(QEvent *event) override;

private:
    // Draws the back button's symbol in the current appearance.
    void tintBackSymbol();
    void refresh();
    // Makes the rows of `receipt` in place of the ones shown.
    void build(const PasteReceipt &receipt);
    void copyText();

    ProductSession &m_session;
    PasteHistorySelection m_selection;
    std::function<void()> m_dismiss;
    const ViewContext &m_context;
    QWidget *m_header;
    QWidget *m_scrollView;
    QToolButton *m_back;
    QShortcut *m_escape;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout;
    QPushButton *m_copy = nullptr;
    std::optional<PasteReceipt> m_shown;
};
