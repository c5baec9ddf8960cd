// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Every label of the application shows its text as it stands unless it asks for rich text. Qt's
// automatic format lays out a label's text as rich text whenever it looks like markup, and labels
// show data everywhere (a recording's title, a transcript, an application's name, a hosted
// answer, a dialog's message): one `<img src=…>` in it opens that file on the main thread while
// the label is measured, and a FIFO there holds the window for good. This filter, on the
// application, turns each label still on the automatic format into a plain-text one when it is
// first polished, before it is shown or laid out in a shown window. A label that draws markup of
// its own says so with Qt::RichText and escapes what it holds; tooltip windows are left to
// PlainToolTips.
class PlainTextLabels final : public QObject {
    Q_OBJECT

public:
    // Installs the filter on the application, once.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
