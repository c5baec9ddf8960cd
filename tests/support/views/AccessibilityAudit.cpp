// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilityAudit.h"

#include "KeyboardWalk.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QSet>
#include <QWidget>

namespace {
// Compares what a window's accessibility tree offers with what Tab reaches, in both directions.
// The audit walks the tab stops first, then flattens the tree breadth first, checks each element's
// name and reachability, and last looks for stops the tree lacks. Findings gather as sentences in
// one list, so one bad element does not hide the next. Toggling a control as a screen reader does
// stands apart from the audit and drives a single accessible action.
QList<QAccessibleInterface *> treeOf(QWidget &window)
{
    QList<QAccessibleInterface *> elements;
    QList<QAccessibleInterface *> pending { QAccessible::queryAccessibleInterface(&window) };
    while (!pending.isEmpty()) {
        // Taking from the front while children join at the back gives the breadth-first order.
        // Null entries are dropped here, so the callers can dereference every element; a window
        // without an interface gives an empty tree.
        QAccessibleInterface *element = pending.takeFirst();
        if (!element)
            continue;
        elements.append(element);
        for (int index = 0; index < element->childCount(); ++index)
            pending.append(element->child(index));
    }
    return elements;
}

bool isInteractive(QAccessibleInterface &element)
{
    const QAccessible::State state = element.state();
    // Hidden and disabled elements are left out before anything else, so they need neither a name
    // nor a tab stop.
    if (state.invisible || state.disabled)
        return false;
    const QAccessibleActionInterface *actions = element.actionInterface();
    // Either trait is enough: an element that offers an action but takes no focus still needs a
    // name.
    return state.focusable || (actions && !actions->actionNames().isEmpty());
}

QString describe(QAccessibleInterface &element)
{
    const QObject *object = element.object();
    // An accessible element need not have a QObject behind it, so such a one is described by a
    // plain word.
    const QString className = object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("element");
    const QString objectName = object ? object->objectName() : QString();
    return objectName.isEmpty() ? className : QStringLiteral("%1 \"%2\"").arg(className, objectName);
}

// A button's text as it shows: "&&" is an ampersand, a lone "&" only marks the mnemonic.
QString withoutMnemonic(const QString &text)
{
    QString shown;
    for (qsizetype index = 0; index < text.size(); ++index) {
        // The increment steps over the marker, so the character after it is copied whatever it is:
        // "R&&D &Go" becomes "R&D Go". A lone "&" at the very end has nothing after it and is
        // dropped.
        if (text[index] == QLatin1Char('&') && ++index == text.size())
            break;
        shown.append(text[index]);
    }
    return shown;
}

bool isDecoration(const QObject &object)
{
    // The meta-object gives the nearest class declared with Q_OBJECT, so a subclass without that
    // macro is judged by its base's name.
    const QString className = QString::fromLatin1(object.metaObject()->className());
    return className.contains(QLatin1String("Material")) || className.contains(QLatin1String("FocusRing"));
}
}

QStringList auditAccessibility(QWidget &window)
{
    QStringList problems;
    // The walk first: it shows the window, and focus changes nothing in the tree's shape.
    const QList<QWidget *> stops = tabStops(window);
    const QList<QAccessibleInterface *> tree = treeOf(window);
    QSet<const QObject *> inTree;
    for (QAccessibleInterface *element : tree) {
        const QObject *object = element->object();
        // Elements without an object add a null entry, which matches no tab stop later.
        inTree.insert(object);
        if (object && isDecoration(*object))
            problems.append(QStringLiteral("the decoration %1 is in the accessibility tree").arg(describe(*element)));
        if (!isInteractive(*element))
            continue;
        const QString name = element->text(QAccessible::Name);
        if (name.trimmed().isEmpty())
            problems.append(QStringLiteral("the interactive %1 has no accessible name").arg(describe(*element)));
        const auto *button = qobject_cast<const QAbstractButton *>(object);
        // What the button shows, without its mnemonic's marker, is what a voice command names it by.
        const QString shown = button ? withoutMnemonic(button->text()) : QString();
        // The name may say more than the button shows, in any case: "Save" passes with the name
        // "save recording".
        if (!shown.isEmpty() && !name.contains(shown, Qt::CaseInsensitive))
            problems.append(QStringLiteral("the button %1 shows \"%2\" but is named \"%3\"").arg(describe(*element), shown, name));
        // The comparison is exact. When name and tooltip are both empty it finds nothing, but the
        // missing name was already reported above.
        if (button && button->text().isEmpty() && !button->icon().isNull() && name != button->toolTip())
            problems.append(QStringLiteral("the image-only button %1 is named \"%2\" but its tooltip says \"%3\"")
                                .arg(describe(*element), name, button->toolTip()));
        // The cast gives null for an element that is not a widget, which skips the Tab check, as
        // the walk yields widgets only.
        const auto *widget = qobject_cast<const QWidget *>(object);
        // A widget that hands its focus to a stop (a field inside its control) is reached there.
        if (element->state().focusable && widget && !stops.contains(widget)
            && !(widget->focusProxy() && stops.contains(widget->focusProxy())))
            problems.append(QStringLiteral("Tab does not reach the interactive %1").arg(describe(*element)));
    }
    // The reverse check: the loop above sees only what is in the tree, so a stop missing from it
    // would go unnoticed there.
    for (QWidget *stop : stops) {
        if (!inTree.contains(stop))
            problems.append(QStringLiteral("Tab reaches %1 \"%2\", which is not in the accessibility tree")
                                .arg(QString::fromLatin1(stop->metaObject()->className()), stop->objectName()));
    }
    return problems;
}

bool toggleAsScreenReader(QAbstractButton &control)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&control);
    QAccessibleActionInterface *actions = element ? element->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::toggleAction());
    return true;
}
