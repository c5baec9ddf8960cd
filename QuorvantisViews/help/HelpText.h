// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A paragraph of the help page: plain text that wraps to its full height for the width it is
// given (never cut), with 4 px between its lines, read by assistive technologies as it stands.
//
// A rich-text label lays its document out afresh (twice) for every size a layout asks of it, and
// the help page's layouts ask many times. The sizes are the same for every help page in the same
// font, so the paragraphs keep them for the process: the first page works each one out once, and
// a page opened later only draws. Main thread only.
class HelpText final : public QLabel {
    Q_OBJECT

public:
    static constexpr int lineSpacing = 4;

    explicit HelpText(const QString &text, QWidget *parent = nullptr);

    const QString &plainText() const { return m_plainText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    QString m_plainText;
};
