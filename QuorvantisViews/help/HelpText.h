// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A paragraph of the help page: plain text that wraps to its full height for the width it is
// given (never cut), with 4 px between its lines, read by assistive technologies as it stands.
class HelpText final : public QLabel {
    Q_OBJECT

public:
    static constexpr int lineSpacing = 4;

    explicit HelpText(const QString &text, QWidget *parent = nullptr);

    const QString &plainText() const { return m_plainText; }

private:
    QString m_plainText;
};
