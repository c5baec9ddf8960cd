// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <utility>

// Puts the items of `before` whose ids are in `removed` back into `current`, an edit of `before`
// whose write failed, each after the item that preceded it there and that `current` still holds;
// items that came in ahead of them all (new ones are listed first) stay ahead. An id that
// `current` holds again meanwhile is left as it is.
template<typename Item>
void putBackRemoved(QList<Item> &current, const QList<Item> &before, const QSet<QString> &removed)
{
    const auto indexOf = [&current](const QString &id) -> qsizetype {
        for (qsizetype index = 0; index < current.size(); ++index) {
            if (current.at(index).id == id)
                return index;
        }
        return -1;
    };
    QSet<QString> earlier;
    for (const Item &item : before)
        earlier.insert(item.id);
    QSet<QString> missing = removed;
    for (const Item &item : std::as_const(current))
        missing.remove(item.id);
    qsizetype position = current.size();
    for (qsizetype index = 0; index < current.size(); ++index) {
        if (earlier.contains(current.at(index).id)) {
            position = index;
            break;
        }
    }
    for (const Item &item : before) {
        if (missing.contains(item.id))
            current.insert(position++, item);
        else if (const qsizetype held = indexOf(item.id); held >= 0)
            position = held + 1;
    }
}
