// SPDX-License-Identifier: GPL-3.0-or-later
// Every control a person can reach by Tab on the settings panes, the Library and the help page
// shows the keyboard focus so that it can be found: the pixels that change when it takes the focus
// stand out 3:1 from what was there before and from the surface behind the control, over at least
// as many pixels as a line round the control, in the light and the dark appearance.
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/controls/DisclosureButton.h>
#include <QuorvantisViews/help/ProductHelpPage.h>
#include <QuorvantisViews/library/LibraryPage.h>
#include <QuorvantisViews/settings/ProductSettingsPage.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/SessionScenario.h>

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace FocusIndicatorContrastTest {
using namespace Qt::StringLiterals;

// How far outside its control a focus ring may lie.
constexpr int kRingRoom = 8;

double luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The contrast ratio of two opaque colours, 1 to 21.
double contrast(QRgb a, QRgb b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The contrast the focus indicator of `control` reaches in `window`: rendered with and without the
// focus, each pixel that changed counts with the lower of its contrasts against its unfocused
// colour and against the surface behind the control (the commonest colour round it); the figure is
// the one that as many pixels reach as a line one pixel wide round the control has. 1 when fewer
// pixels change.
double indicatorContrast(QWidget &window, QWidget &control)
{
    const QRect bounds(control.mapTo(&window, QPoint()), control.size());
    const QRect area = bounds.adjusted(-kRingRoom, -kRingRoom, kRingRoom, kRingRoom).intersected(window.rect());
    const QRect inner = bounds.translated(-area.topLeft());
    control.setFocus(Qt::TabFocusReason);
    if (!runUntil([&] { return control.hasFocus(); }))
        return 0;
    const QImage focused = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    control.clearFocus();
    const QImage unfocused = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> around;
    for (int y = 0; y < unfocused.height(); ++y) {
        for (int x = 0; x < unfocused.width(); ++x) {
            if (!inner.contains(x, y))
                ++around[unfocused.pixel(x, y)];
        }
    }
    const auto surface = std::max_element(around.keyValueBegin(), around.keyValueEnd(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; });
    const QRgb behind = surface == around.keyValueEnd() ? unfocused.pixel(inner.topLeft()) : (*surface).first;
    QList<double> changed;
    for (int y = 0; y < unfocused.height(); ++y) {
        for (int x = 0; x < unfocused.width(); ++x) {
            const QRgb now = focused.pixel(x, y);
            const QRgb before = unfocused.pixel(x, y);
            if (now != before)
                changed.append(std::min(contrast(now, before), contrast(now, behind)));
        }
    }
    const qsizetype line = 2 * (qsizetype(bounds.width()) + bounds.height());
    if (changed.size() < line)
        return 1;
    std::nth_element(changed.begin(), changed.begin() + (line - 1), changed.end(), std::greater<>());
    return changed[line - 1];
}

// The controls of `window` Tab can reach that show whole.
QList<QWidget *> reachableControls(QWidget &window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()
            && widget->visibleRegion().boundingRect() == widget->rect())
            controls.append(widget);
    }
    return controls;
}

class FocusIndicatorContrast : public DeterministicViewFixture {
protected:
    // Measures every reachable control of the page `make` builds, in both appearances; the figures
    // are printed for a person to read, and each must reach 3:1.
    void measure(const QString &page, const QString &scenarioName, const std::function<QWidget *(SessionScenario &)> &make)
    {
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            desktop.set({ .colorScheme = scheme });
            const char *appearance = scheme == ColorScheme::dark ? "dark" : "light";
            SessionScenario scenario(scenarioName);
            QWidget window;
            new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground,
                                          scenario.viewContext(desktop), window);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(make(scenario));
            // Tall enough that nothing hides below a scrolled edge.
            window.resize(1000, 1600);
            window.show();
            window.activateWindow();
            QCoreApplication::processEvents();
            ASSERT_TRUE(window.isActiveWindow());
            const QList<QWidget *> controls = reachableControls(window);
            EXPECT_FALSE(controls.isEmpty()) << page.toStdString();
            for (QWidget *control : controls) {
                const QString name = accessibleName(*control);
                const double figure = indicatorContrast(window, *control);
                std::cout << page.toStdString() << '\t' << appearance << '\t' << control->metaObject()->className() << '\t'
                          << name.toStdString() << '\t' << figure << '\n';
                EXPECT_GE(figure, 3.0) << page.toStdString() << ", " << appearance << ": "
                                       << control->metaObject()->className() << " \"" << name.toStdString() << '"';
            }
        }
    }

    std::function<QWidget *(SessionScenario &)> settings(SettingsPage pane,
                                                          const std::function<void(SessionScenario &)> &prepare = {})
    {
        return [this, pane, prepare](SessionScenario &scenario) -> QWidget * {
            if (prepare)
                prepare(scenario);
            scenario.session().openSettings(pane);
            auto *page = new ProductSettingsPage(scenario.session(), scenario.viewContext(desktop));
            QCoreApplication::sendPostedEvents();
            return page;
        };
    }
};

TEST_F(FocusIndicatorContrast, EverySettingsPaneShowsTheFocusOfEachControl)
{
    const auto withAutoPasteAndUpdates = [](SessionScenario &scenario) {
        scenario.session().updater = &scenario.updater();
        scenario.session().updatePreferences([](ProductPreferences &preferences) { preferences.autoPaste = true; });
    };
    measure(u"General"_s, u"auto-submit"_s, settings(SettingsPage::general, withAutoPasteAndUpdates));
    measure(u"Audio"_s, u"settings"_s, settings(SettingsPage::audio));
    measure(u"Transcription, hosted"_s, u"hosted-loaded"_s, settings(SettingsPage::transcription));
    measure(u"Transcription, hosted, signed out"_s, u"hosted-signed-out"_s, settings(SettingsPage::transcription));
    measure(u"Appearance"_s, u"settings"_s, settings(SettingsPage::appearance));
    measure(u"Account"_s, u"settings"_s, settings(SettingsPage::account));
    measure(u"Account, signed out"_s, u"ready-without-account"_s, settings(SettingsPage::account));
}

TEST_F(FocusIndicatorContrast, TheLocalModelSectionShowsTheFocusOfEachControlWithAdvancedOpen)
{
    measure(u"Transcription, local"_s, u"local-model-custom-runtime"_s, [this](SessionScenario &scenario) -> QWidget * {
        QWidget *page = settings(SettingsPage::transcription)(scenario);
        for (DisclosureButton *advanced : page->findChildren<DisclosureButton *>())
            advanced->setChecked(true);
        return page;
    });
}

TEST_F(FocusIndicatorContrast, TheLibraryAndTheHelpPageShowTheFocusOfEachControl)
{
    measure(u"Library"_s, u"library"_s, [this](SessionScenario &scenario) -> QWidget * {
        return new LibraryPage(scenario.session(), scenario.viewContext(desktop));
    });
    measure(u"Help"_s, u"ready"_s, [this](SessionScenario &scenario) -> QWidget * {
        return new ProductHelpPage(scenario.session(), scenario.viewContext(desktop));
    });
}
}
