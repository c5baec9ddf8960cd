// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QLabel;
class QWidget;

// What a label shows a person: its text as it stands, or the characters of the rich text it holds
// when Qt reads it as rich text (its format says so, or an automatic format finds markup in it).
QString shownText(const QLabel &label);

// The tooltip `widget` shows, as Qt shows it on a tooltip event over it (the application's event
// filters included); empty when none shows.
QString shownToolTip(QWidget &widget);

// Every label and tooltip of `window` (the window, its children and its dialogs) that shows
// `marker` other than as part of `literal` (whole, or cut with "…" after or before the marker):
// markup in the data around the marker was read as markup. One sentence each; none: every such
// text shows as it stands.
QStringList textsReadingMarkup(QWidget &window, const QString &marker, const QString &literal);
