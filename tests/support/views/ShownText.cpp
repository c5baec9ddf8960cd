// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShownText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace {
QString described(const QWidget &widget)
{
    QStringList path;
    // Walks from the widget up to its outermost parent and prepends each step, so the path reads
    // from the outside in. A widget without an object name appears under its class name, as in
    // "SidebarWindow > title".
    for (const QWidget *at = &widget; at; at = at->parentWidget()) {
        path.prepend(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                : at->objectName());
    }
    return path.join(QLatin1String(" > "));
}
}

QString shownText(const QLabel &label)
{
    const bool rich = label.textFormat() == Qt::RichText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich)
        return label.text();
    // The document drops tags and decodes entities: "<b>Hi</b> &amp; bye" becomes "Hi & bye".
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

QString shownToolTip(QWidget &widget)
{
    const QPoint centre = widget.rect().center();
    QHelpEvent event(QEvent::ToolTip, centre, widget.mapToGlobal(centre));
    // sendEvent delivers the event before it returns, so a tooltip shown in answer to it can be
    // looked for straight away.
    QApplication::sendEvent(&widget, &event);
    QString shown;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Qt shows tooltips in a private top-level label that can only be found by this object
        // name, and the cast relies on that name. Hidden labels are passed over, as they may hold
        // an earlier text.
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
            shown = shownText(*static_cast<QLabel *>(top));
    }
    QToolTip::hideText();
    return shown;
}

QStringList textsReadingMarkup(QWidget &window, const QString &marker, const QString &literal)
{
    QStringList problems;
    // A label cut with "…" shows the literal's start or its end: markup read as markup shows
    // neither the tag before the marker nor the one after it.
    const qsizetype at = literal.indexOf(marker);
    // The literal must contain the marker. For marker "MARK" and literal "<b>MARK</b>", the head
    // is "<b>MARK" and the tail is "MARK</b>". A label showing just "MARK" contains neither and is
    // reported.
    const QString head = literal.left(at + marker.size());
    const QString tail = literal.mid(at);
    const auto check = [&](const QString &what, const QWidget &widget, const QString &shown) {
        if (shown.contains(marker) && !shown.contains(head) && !shown.contains(tail))
            problems.append(QStringLiteral("the %1 of %2 shows \"%3\"").arg(what, described(widget), shown));
    };
    QList<QWidget *> widgets = window.findChildren<QWidget *>();
    // findChildren leaves out the window itself, so it is added by hand.
    widgets.prepend(&window);
    for (QWidget *widget : std::as_const(widgets)) {
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            check(QStringLiteral("text"), *label, shownText(*label));
        // Only widgets whose own tooltip text holds the marker are sent an event; a tooltip
        // supplied solely by an event handler is not tried.
        if (widget->toolTip().contains(marker))
            check(QStringLiteral("tooltip"), *widget, shownToolTip(*widget));
    }
    return problems;
}
