// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegisteredViews.h"

#include "RecordingWaveformView.h"
#include "SampleView.h"
#include "SessionScenario.h"

#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/help/ProductHelpPage.h>
#include <QuorvantisViews/library/LibraryPage.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/onboarding/AccountOnboardingView.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {
// A page as the views build one: its header, with an "Export" toolbar button and the notices of
// the context's session, over the content background.
std::unique_ptr<QWidget> makePageHeaderPage(const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *exportButton = new QToolButton;
    exportButton->setObjectName(QStringLiteral("export"));
    exportButton->setIcon(ProductToolbarSymbol::image(QStringLiteral("square.and.arrow.up"), *page, *context.symbols));
    exportButton->setIconSize(QSize(ProductToolbarSymbol::pixelSize, ProductToolbarSymbol::pixelSize));
    exportButton->setFixedSize(28, 28);
    exportButton->setToolTip(QStringLiteral("Export"));
    exportButton->setAccessibleName(QStringLiteral("Export"));
    ToolbarGlassButtonStyle::apply(*exportButton, context);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ProductPageHeader(QStringLiteral("Library"), { exportButton }, context));
    layout->addStretch();
    return page;
}

// A search field over a Library row: the first recording's title and its "more" button.
std::unique_ptr<QWidget> makeRecordingActionsRow(SessionScenario &scenario, const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setAccessibleName(QStringLiteral("Search"));
    auto *layout = new QVBoxLayout(page.get());
    layout->addWidget(search);
    const QList<RecordingItem> &recordings = scenario.session().recordings();
    if (!recordings.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(recordings.first().title), 1);
        row->addWidget(new RecordingActions(scenario.session(), recordings.first(), false, 28, context));
        layout->addLayout(row);
    }
    layout->addStretch();
    return page;
}

// The first-run account screen as the main window shows it: under the onboarding notice area, 12 px
// down, over the content background.
std::unique_ptr<QWidget> makeAccountOnboardingPage(ProductSession &session, const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ProductNoticeArea(session, true, 12, context));
    layout->addWidget(new AccountOnboardingView(session, context), 1);
    return page;
}

// A main-window page over the content background.
std::unique_ptr<QWidget> overContentBackground(QWidget *content, const ViewContext &context)
{
    auto page = std::make_unique<QWidget>();
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *page);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return page;
}

// The Library page of the scenario's session over the content background.
std::unique_ptr<QWidget> makeLibraryPage(SessionScenario &scenario, const ViewContext &context)
{
    return overContentBackground(new LibraryPage(scenario.session(), context), context);
}

// The paste history of the scenario's session over the content background.
std::unique_ptr<QWidget> makePasteHistoryPage(SessionScenario &scenario, const ViewContext &context)
{
    return overContentBackground(new PasteHistoryPage(scenario.session(), context), context);
}

struct Registration {
    QString name;
    std::function<std::unique_ptr<QWidget>(SessionScenario &, const ViewContext &)> make;
};

const QList<Registration> &registrations()
{
    static const QList<Registration> table {
        { QStringLiteral("sample"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<SampleView>(scenario.session(), context);
          } },
        { QStringLiteral("page-header"), [](SessionScenario &, const ViewContext &context) { return makePageHeaderPage(context); } },
        // The waveform of the recording the "playback-waveform" scenario plays, and of one it does not.
        { QStringLiteral("waveform"),
          [](SessionScenario &scenario, const ViewContext &) {
              return std::make_unique<RecordingWaveformView>(scenario.session(), SessionScenario::kPlayedRecording);
          } },
        { QStringLiteral("waveform-other"),
          [](SessionScenario &scenario, const ViewContext &) {
              return std::make_unique<RecordingWaveformView>(scenario.session(), SessionScenario::kUnplayedRecording);
          } },
        { QStringLiteral("recording-actions"), makeRecordingActionsRow },
        { QStringLiteral("account-onboarding"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return makeAccountOnboardingPage(scenario.session(), context);
          } },
        { QStringLiteral("help"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<ProductHelpPage>(scenario.session(), context);
          } },
        { QStringLiteral("library"), makeLibraryPage },
        { QStringLiteral("paste-history"), makePasteHistoryPage },
    };
    return table;
}
}

QStringList registeredViews()
{
    QStringList names;
    for (const Registration &registration : registrations())
        names.append(registration.name);
    return names;
}

std::unique_ptr<QWidget> makeRegisteredView(const QString &name, SessionScenario &scenario, const ViewContext &context)
{
    for (const Registration &registration : registrations()) {
        if (registration.name == name)
            return registration.make(scenario, context);
    }
    return nullptr;
}
