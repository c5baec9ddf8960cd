// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;

// The small controls the library's settings share, drawn in the host's palette.

// A wrapping caption in the secondary style, a little smaller than the text around it.
QLabel *secondaryCaption(QWidget *parent, const QString &text = {});

// A rounded text field whose placeholder and accessible name are its title.
QLineEdit *titledField(const QString &title, QWidget *parent);

// A row: `title` at the leading edge, a flexible space, then `trailing`; a control there is
// named by the title for a screen reader.
QBoxLayout *titledRow(const QString &title, QWidget *trailing);

// A warning: the orange "exclamationmark.triangle.fill" symbol before its wrapping message.
class SettingsWarning final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWarning(const QString &message, QWidget *parent = nullptr);

    QString message() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSymbol();

    QLabel *m_symbol;
    QLabel *m_message;
};
