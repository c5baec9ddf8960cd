// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ProductSession;
struct ViewContext;

// The "Help & feedback" page: its page header, then in a scroll view a column (at most 610 px
// wide, 24 px in from the sides, 16 px below the header and 28 px above the end, centred) of
// sections 26 px apart that explain recording, the choice of transcription, pasting and feedback.
// Their buttons open a settings pane or the paste history through the session; "Email support"
// and "Browse issues & updates" hand the context's help links to its URL opener, each only when
// the build has that link (the feedback section only when it has one). What it says of the speech
// runtime follows whether the build includes one. It reads no session state.
class ProductHelpPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 610;
    static constexpr int sideInset = 24;
    static constexpr int topInset = 16;
    static constexpr int bottomInset = 28;
    static constexpr int sectionSpacing = 26;

    ProductHelpPage(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    // The column of the sections.
    QWidget &column() const { return *m_column; }

private:
    QWidget *m_column;
};
