// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The symbols of the table in QuorvantisPlatform/symbols, drawn in the colour a view asks for at
// the pixel size it asks for, so that they keep that colour wherever they are shown (a button's
// text colour does not recolour them). Drawings are kept by (name, colour, size, device pixel
// ratio) for as long as the cache lives. Main thread only.
class TintedSymbolCache {
public:
    // The symbol at `pixelSize` logical pixels, drawn for `devicePixelRatio`. An unknown name is a
    // programming error (see symbolIcon): an empty pixmap.
    QPixmap pixmap(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio = 1.0);
    // The same drawing as an icon, for buttons and actions.
    QIcon icon(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio = 1.0);

private:
    struct Key {
        QString name;
        QRgb color;
        int pixelSize;
        qreal devicePixelRatio;

        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed)
    {
        return qHashMulti(seed, key.name, key.color, key.pixelSize, key.devicePixelRatio);
    }

    QHash<Key, QPixmap> m_drawings;
};
