// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// Every tooltip of the views shows its text as it stands. Qt shows a tooltip that looks like rich
// text as rich text, and many tooltips hold data (a title, a destination, an account's usage): one
// of `<h1>` would draw a heading, one of `<img src=…>` would open that file on the main thread, and a
// FIFO there blocks it for good. This filter, on the application, takes each tooltip event of a
// widget whose tooltip Qt would read as rich text and shows the same characters as plain text;
// other tooltips go on as Qt shows them. The widget's tooltip itself is left as it is, so that a
// screen reader still reads the data.
class PlainToolTips final : public QObject {
    Q_OBJECT

public:
    // Installs the filter on the application, once.
    static void install();

    // `text` as a tooltip shows it: unchanged when Qt reads it as plain text, else escaped rich
    // text of the same characters, lines and spaces.
    static QString shown(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
