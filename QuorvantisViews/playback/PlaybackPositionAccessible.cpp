// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackPositionAccessible.h"

#include <QuorvantisProduct/session/DurationText.h>

#include <QAbstractSlider>
#include <QAccessibleWidget>

#include <algorithm>
#include <mutex>

namespace {
// Marks the sliders this interface serves; Qt asks the factory by class name only.
const char kPositionSlider[] = "quorvantis.playbackPosition";

// Presents a slider that counts integer milliseconds as a value in seconds. QAccessibleWidget
// supplies the role and the general behaviour, and the value interface is the second base, reached
// through interface_cast(). Reads go straight to the slider, so nothing is cached that could go
// stale.
class PlaybackPositionInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PlaybackPositionInterface(QAbstractSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast has to name the value interface: as the second base it lies at another address
        // than QAccessibleWidget, and a void pointer carries no type that could correct this
        // afterwards.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value || kind == QAccessible::Description)
            return durationText(seconds(slider()->value()));
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return seconds(slider()->value()); }
    // An assistive technology's move is a user's move: the slider's coordinator writes it.
    void setCurrentValue(const QVariant &value) override { slider()->setValue(milliseconds(value.toDouble())); }
    QVariant maximumValue() const override { return seconds(slider()->maximum()); }
    QVariant minimumValue() const override { return seconds(slider()->minimum()); }
    QVariant minimumStepSize() const override { return seconds(slider()->singleStep()); }

private:
    QAbstractSlider *slider() const { return static_cast<QAbstractSlider *>(widget()); }
    static double seconds(int milliseconds) { return double(milliseconds) / 1000.0; }
    // The clamp comes before the conversion because a double beyond the int range has no defined
    // int value: 1.5 s gives 1500, -2 s gives 0.
    static int milliseconds(double seconds) { return int(std::clamp(seconds * 1000.0, 0.0, 2147483647.0)); }
};

// The class name is ignored because plain sliders and waveform sliders are both served; the
// property on the object decides. A null result lets Qt go on to its other factories, so unmarked
// sliders keep their usual interface.
QAccessibleInterface *positionSliderFactory(const QString &, QObject *object)
{
    auto *slider = qobject_cast<QAbstractSlider *>(object);
    if (slider && slider->property(kPositionSlider).toBool())
        return new PlaybackPositionInterface(slider);
    return nullptr;
}
}

void makePlaybackPositionAccessible(QAbstractSlider &slider)
{
    static std::once_flag installed;
    // The factory is global to the process and tells sliders apart by their mark, so the first
    // call installs it for all later ones.
    std::call_once(installed, [] { QAccessible::installFactory(&positionSliderFactory); });
    // Until this mark is set the factory declines the slider.
    slider.setProperty(kPositionSlider, true);
}
