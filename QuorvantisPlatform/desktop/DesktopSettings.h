// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <utility>

// The desktop's appearance and accessibility settings that the views follow.
struct DesktopAppearance {
    enum class ColorScheme { light, dark };

    ColorScheme colorScheme = ColorScheme::light;
    bool reduceMotion = false;
    bool reduceTransparency = false;
    bool increasedContrast = false;

    bool operator==(const DesktopAppearance &) const = default;
};

// The desktop's settings as the views read them, on the main thread. An implementation feeds the
// values in; `changed()` is sent after a different value has been stored, never for an equal one.
// Until an implementation says otherwise every setting is off and the scheme is light.
class DesktopSettings : public QObject {
    Q_OBJECT

public:
    using ColorScheme = DesktopAppearance::ColorScheme;

    const DesktopAppearance &appearance() const { return m_appearance; }
    ColorScheme colorScheme() const { return m_appearance.colorScheme; }
    bool reduceMotion() const { return m_appearance.reduceMotion; }
    bool reduceTransparency() const { return m_appearance.reduceTransparency; }
    bool increasedContrast() const { return m_appearance.increasedContrast; }

Q_SIGNALS:
    void changed();

protected:
    explicit DesktopSettings(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void setAppearance(const DesktopAppearance &appearance)
    {
        if (std::exchange(m_appearance, appearance) != appearance)
            Q_EMIT changed();
    }

private:
    DesktopAppearance m_appearance;
};
