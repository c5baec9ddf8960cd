// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QPainter>
#include <QWidget>

namespace {
QString sizeText(QSize size)
{
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

// The size the widget takes when laid out at `size`: a layout that needs more wins.
QSize laidOutSize(QWidget &widget, QSize size)
{
    if (!widget.isVisible()) {
        // Has to be set before show(), which would otherwise open a real window. The widget stays
        // shown afterwards, so a second call skips this block.
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.show();
    }
    widget.resize(size);
    // Qt posts layout requests instead of handling them at once, so they are delivered before the
    // size is read.
    QCoreApplication::sendPostedEvents();
    QSize laidOut = widget.size().expandedTo(widget.minimumSize());
    if (QLayout *layout = widget.layout()) {
        layout->activate();
        // The larger value wins in each dimension. Asked for 220×400 with a layout that needs at
        // least 260×300, the result is 260×400, which render then refuses.
        laidOut = laidOut.expandedTo(layout->totalMinimumSize());
    }
    return laidOut;
}
}

bool saveCapture(const QImage &image, const QString &file)
{
    // For PNG the quality sets the compression: 100 none, 0 the most.
    return image.save(file, "PNG", 80);
}

ViewCapture::ViewCapture(QString suite)
    : m_suite(std::move(suite))
{
}

QString ViewCapture::folder()
{
    return QStringLiteral(QUORVANTIS_UI_CHECKS);
}

QString ViewCapture::pathOf(const QString &name) const
{
    // An empty name gives the suite's folder with a trailing slash, which capture uses to create
    // it.
    return folder() + u'/' + m_suite + u'/' + name;
}

QImage ViewCapture::render(QWidget &widget, QSize size, ColorScheme scheme, QString *failure)
{
    const QSize laidOut = laidOutSize(widget, size);
    // Checked before the palette is touched, so a refused render leaves the widget's colours as
    // they were.
    if (laidOut != size) {
        if (failure)
            *failure = QStringLiteral("lays out at %1, not at the %2 asked for").arg(sizeText(laidOut), sizeText(size));
        return {};
    }
    // The window as it looks in front, whether or not it is active here.
    QPalette palette = productPalette(scheme);
    // Copies the Active brush of each role over the Inactive one, so a widget without focus draws
    // as if its window were in front.
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        palette.setBrush(QPalette::Inactive, QPalette::ColorRole(role), palette.brush(QPalette::Active, QPalette::ColorRole(role)));
    // Tells a palette set on this widget from one it merely inherits, which decides how it is
    // restored below.
    const bool hadPalette = widget.testAttribute(Qt::WA_SetPalette);
    const QPalette previous = widget.palette();
    widget.setPalette(palette);
    QCoreApplication::sendPostedEvents();
    QImage image(size, QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    // A new QImage holds undefined pixels, so it is filled with the window colour before anything
    // is drawn.
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image, {}, {}, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // A default palette lets the widget inherit again. Setting the previous one in that case would
    // pin the inherited colours to the widget.
    widget.setPalette(hadPalette ? previous : QPalette());
    return image;
}

testing::AssertionResult ViewCapture::capture(QWidget &widget, QSize size, const QString &state)
{
    QString failure;
    m_light = render(widget, size, ColorScheme::light, &failure);
    if (m_light.isNull())
        return testing::AssertionFailure() << "the capture of state \"" << state.toStdString() << "\" "
                                           << failure.toStdString();
    // Passes no failure text, since the light pass has already checked this size. A null image
    // here would still fail the capture, because saving it returns false.
    m_dark = render(widget, size, ColorScheme::dark);
    // mkpath also succeeds when the folder already exists, so repeated captures share it.
    if (!QDir().mkpath(pathOf({})))
        return testing::AssertionFailure() << "cannot make " << pathOf({}).toStdString();
    for (const auto &[image, suffix] : { std::pair { &m_light, "-light" }, std::pair { &m_dark, "-dark" } }) {
        // State "empty" gives "empty-light.png" and "empty-dark.png". The light file is written
        // first and stays on disk if the dark one fails.
        const QString file = pathOf(state + QLatin1String(suffix)) + QStringLiteral(".png");
        if (!saveCapture(*image, file))
            return testing::AssertionFailure() << "the capture of state \"" << state.toStdString()
                                               << "\" cannot be written to " << file.toStdString();
    }
    return testing::AssertionSuccess();
}
