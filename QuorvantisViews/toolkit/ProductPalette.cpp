// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductPalette.h"

#include <QWidget>

#include <algorithm>

namespace {
struct ColorPair {
    QColor light;
    QColor dark;

    // Anything but dark gets the light colour.
    QColor in(ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark : light; }
};

// The switch has no default, so a compiler that checks enum switches can point out a new
// SemanticColor without a pair here.
ColorPair semanticPair(SemanticColor color)
{
    switch (color) {
    case SemanticColor::primary:
        return { QColor(0, 0, 0), QColor(255, 255, 255) };
    case SemanticColor::secondary:
        // The fourth number is the alpha out of 255: 128 is about 50 % and 140 about 55 %. Such a
        // colour has no fixed look; it blends with the surface it is painted on, as tertiary and
        // label do too.
        return { QColor(0, 0, 0, 128), QColor(255, 255, 255, 140) };
    case SemanticColor::tertiary:
        return { QColor(0, 0, 0, 66), QColor(255, 255, 255, 64) };
    case SemanticColor::accent:
        return { QColor(0x2f, 0x6f, 0xdb), QColor(0x4c, 0x8d, 0xf6) };
    case SemanticColor::focusRing:
        return { QColor(0x2f, 0x6f, 0xdb), QColor(0x94, 0xbb, 0xff) };
    case SemanticColor::label:
        return { QColor(0, 0, 0, 217), QColor(255, 255, 255, 217) };
    case SemanticColor::textBackground:
        return { QColor(0xff, 0xff, 0xff), QColor(0x1e, 0x1e, 0x1e) };
    case SemanticColor::controlBackground:
        return { QColor(0xff, 0xff, 0xff), QColor(0x26, 0x26, 0x26) };
    case SemanticColor::windowBackground:
        return { QColor(0xec, 0xec, 0xec), QColor(0x2d, 0x2d, 0x2d) };
    case SemanticColor::red:
        return { QColor(0xe5, 0x38, 0x3b), QColor(0xff, 0x5a, 0x5f) };
    case SemanticColor::orange:
        return { QColor(0xf0, 0x8c, 0x00), QColor(0xff, 0xa5, 0x3d) };
    case SemanticColor::green:
        return { QColor(0x2f, 0xa8, 0x4f), QColor(0x3c, 0xcb, 0x64) };
    case SemanticColor::indigo:
        return { QColor(0x5b, 0x57, 0xd1), QColor(0x7a, 0x76, 0xf0) };
    }
    // Reached only with a value outside the enum; both colours of the pair are then invalid.
    return {};
}

// The opaque colours of the palette's roles that the semantic table does not give.
struct RoleColors {
    // roleColors fills these fields by position, so a field added, removed or moved here needs the
    // same change in both of its lists. All twelve are of one type, and a swap would compile
    // unnoticed.
    QColor text, disabledText, placeholder, alternateBase, button, light, midlight, mid, dark, shadow,
        inactiveHighlight, toolTipBase;
};

RoleColors roleColors(ColorScheme scheme)
{
    if (scheme == ColorScheme::dark)
        return { QColor(0xdc, 0xdc, 0xdc), QColor(0x6e, 0x6e, 0x6e), QColor(0x8c, 0x8c, 0x8c),
            QColor(0x26, 0x26, 0x26), QColor(0x3a, 0x3a, 0x3a), QColor(0x50, 0x50, 0x50),
            QColor(0x45, 0x45, 0x45), QColor(0x2a, 0x2a, 0x2a), QColor(0x1e, 0x1e, 0x1e),
            QColor(0x11, 0x11, 0x11), QColor(0x46, 0x46, 0x46), QColor(0x3a, 0x3a, 0x3a) };
    return { QColor(0x26, 0x26, 0x26), QColor(0xa0, 0xa0, 0xa0), QColor(0x80, 0x80, 0x80),
        QColor(0xf4, 0xf4, 0xf4), QColor(0xf6, 0xf6, 0xf6), QColor(0xff, 0xff, 0xff),
        QColor(0xe3, 0xe3, 0xe3), QColor(0xb8, 0xb8, 0xb8), QColor(0x9e, 0x9e, 0x9e),
        QColor(0x76, 0x76, 0x76), QColor(0xc8, 0xc8, 0xc8), QColor(0xff, 0xff, 0xf0) };
}
}

QPalette productPalette(ColorScheme scheme)
{
    const RoleColors roles = roleColors(scheme);
    // The semantic colours taken into the palette below (window and text background, accent,
    // indigo) are all opaque ones.
    const auto semantic = [scheme](SemanticColor color) { return semanticColor(color, scheme); };
    const QColor window = semantic(SemanticColor::windowBackground);
    const QColor accent = semantic(SemanticColor::accent);

    QPalette palette;
    // QPalette keeps a separate set of colours for each group, so every role is set three times.
    // Only the text, the selection and the selected text differ between the groups.
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool disabled = group == QPalette::Disabled;
        // This one colour serves WindowText, Text and ButtonText, so disabled labels, fields and
        // buttons grey out alike.
        const QColor text = disabled ? roles.disabledText : roles.text;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, semantic(SemanticColor::textBackground));
        palette.setColor(group, QPalette::AlternateBase, roles.alternateBase);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, roles.placeholder);
        palette.setColor(group, QPalette::Button, roles.button);
        palette.setColor(group, QPalette::ButtonText, text);
        // BrightText is the opposite of the normal text: black in the dark appearance, where text
        // is light, and white in the light one.
        palette.setColor(group, QPalette::BrightText, scheme == ColorScheme::dark ? Qt::black : Qt::white);
        palette.setColor(group, QPalette::Light, roles.light);
        palette.setColor(group, QPalette::Midlight, roles.midlight);
        palette.setColor(group, QPalette::Mid, roles.mid);
        palette.setColor(group, QPalette::Dark, roles.dark);
        palette.setColor(group, QPalette::Shadow, roles.shadow);
        palette.setColor(group, QPalette::ToolTipBase, roles.toolTipBase);
        // The tool tip's text takes the normal text colour even in the Disabled group.
        palette.setColor(group, QPalette::ToolTipText, roles.text);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, semantic(SemanticColor::indigo));
        // A window that is not in front, or a disabled control, shows its selection in grey.
        const bool active = group == QPalette::Active;
        palette.setColor(group, QPalette::Highlight, active ? accent : roles.inactiveHighlight);
        // White is meant for the accent behind it. On the grey selection the group's own text
        // colour is used: the normal one when inactive, the grey one when disabled.
        palette.setColor(group, QPalette::HighlightedText, active ? QColor(Qt::white) : text);
    }
    return palette;
}

// Reads back the scheme of a palette from productPalette: its light window 0xec has a lightness of
// about 0.93 and its dark one 0x2d about 0.18, on either side of 0.5. A change to windowBackground
// must keep the two on their sides, or every colour chosen through a palette would come from the
// wrong appearance.
ColorScheme colorSchemeOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

QColor semanticColor(SemanticColor color, ColorScheme scheme)
{
    return semanticPair(color).in(scheme);
}

QColor semanticColor(SemanticColor color, const QWidget &widget)
{
    // The scheme is worked out at each call, so a widget that asks while painting follows a change
    // of its palette.
    return semanticColor(color, colorSchemeOf(widget.palette()));
}

QColor atOpacity(QColor color, qreal opacity)
{
    // The colour's own alpha is scaled, not replaced: the light secondary colour with alpha 128 at
    // opacity 0.5 ends at about 64. An opacity above 1 leaves the colour as it is and one below 0
    // makes it fully transparent.
    color.setAlphaF(color.alphaF() * std::clamp(opacity, 0.0, 1.0));
    return color;
}
