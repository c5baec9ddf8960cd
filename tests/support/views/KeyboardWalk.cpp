// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardWalk.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {
// Moves the focus through a window with synthetic Tab presses and records where it lands. The walk
// activates the window, finds a first stop, then presses Tab until the focus returns there. The
// order check runs that walk and compares the stops' accessible names, so it leaves the focus
// wherever the walk ended.
void activate(QWidget &window)
{
    if (!window.isVisible())
        window.show();
    window.activateWindow();
    QCoreApplication::processEvents();
}

void pressTab(QWidget &window)
{
    // With no focus yet, the window itself takes the key and passes the focus on.
    QWidget *target = window.focusWidget() ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}
}

QList<QWidget *> tabStops(QWidget &window, int limit)
{
    activate(window);
    // This press only finds the first stop and does not count towards `limit`.
    if (!window.focusWidget() || window.focusWidget() == &window)
        pressTab(window);
    QWidget *first = window.focusWidget();
    QList<QWidget *> stops;
    if (!first || first == &window)
        return stops;
    stops.append(first);
    for (int press = 0; press < limit; ++press) {
        pressTab(window);
        QWidget *next = window.focusWidget();
        // With three fields, two presses add the second and third, and the third press comes back
        // to the first and ends the walk.
        if (!next || next == first)
            break;
        stops.append(next);
    }
    return stops;
}

QString accessibleName(QWidget &widget)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&widget);
    return element ? element->text(QAccessible::Name) : QString();
}

testing::AssertionResult walksInOrder(QWidget &window, const QStringList &names)
{
    const QList<QWidget *> stops = tabStops(window);
    QStringList reached;
    for (QWidget *stop : stops)
        reached.append(accessibleName(*stop));
    // A walk cut off by `limit` leaves the focus elsewhere, so it fails even when the names match.
    // value(0) gives null when there are no stops.
    if (reached == names && window.focusWidget() == stops.value(0))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "Tab reached \"" << reached.join(QStringLiteral("\", \"")).toStdString()
                                       << "\", not \"" << names.join(QStringLiteral("\", \"")).toStdString()
                                       << "\" and back to the first";
}
