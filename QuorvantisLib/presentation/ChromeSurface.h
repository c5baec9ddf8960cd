// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a library window's chrome is drawn: over the translucent glass, or opaque.
class ChromeSurface {
public:
    enum Case { liquidGlass, opaque };

    constexpr ChromeSurface(Case surface)
        : m_case(surface)
    {
    }

    // Opaque when the desktop asks for reduced transparency.
    static constexpr ChromeSurface forReducedTransparency(bool reduceTransparency)
    {
        return reduceTransparency ? opaque : liquidGlass;
    }

    constexpr Case value() const { return m_case; }
    constexpr bool operator==(const ChromeSurface &) const = default;

private:
    Case m_case;
};
