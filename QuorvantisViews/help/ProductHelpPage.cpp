// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductHelpPage.h"

#include "HelpSection.h"
#include "HelpText.h"

#include <QuorvantisPlatform/desktop/UrlOpener.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The page is the connection's context, so `press` is dropped with it. The button has no parent
// until a section's layout takes it.
QPushButton *helpButton(const QString &title, QWidget &page, std::function<void()> press)
{
    auto *button = new QPushButton(title);
    QObject::connect(button, &QPushButton::clicked, &page, std::move(press));
    return button;
}

// What the build holds decides the last sentence: its own runtime, or the one the user brings.
QString localTranscriptionText(bool includesLocalRuntime)
{
    // Ends in a space because both cases below append a sentence.
    const QString text = QStringLiteral(
        "Create your free account with Google or email and password first. For local transcription, choose Free "
        "local in Transcription settings. Download Fast or Balanced and wait for Selected, then record offline. No "
        "card is required; local audio and transcripts stay on this computer. ");
    if (includesLocalRuntime)
        return text + QStringLiteral("The speech runtime is included.");
    return text + QStringLiteral("Install whisper.cpp\u2019s whisper-cli, then choose it with Choose custom runtime\u2026 "
                                 "in Advanced.");
}

// Going back to the included runtime is offered only by a build that has one.
QString modelRepairText(bool includesLocalRuntime)
{
    // Ends without a space, as it may be returned alone; the appended sentence brings its own.
    const QString text = QStringLiteral(
        "If a selected model is missing or damaged, finish recording and choose Repair. You need an internet "
        "connection for Download or Repair; your recordings are kept.");
    if (!includesLocalRuntime)
        return text;
    return text + QStringLiteral(" If you previously chose a custom runtime, Advanced \u2192 Use included runtime "
                                 "restores the bundled one.");
}

// The opener is captured by reference and must outlive the page, while the address is copied and
// no longer depends on the context's links.
ProductLinkButton *helpLink(const QString &title, QWidget &page, UrlOpener &opener, QUrl url)
{
    auto *link = new ProductLinkButton(title);
    QObject::connect(link, &QAbstractButton::clicked, &page, [&opener, url] { opener.open(url); });
    return link;
}
}

// Builds from the inside out: sections without parents, then the column that holds them, then the
// scroll view and header in the page's own layout. The texts and the choice of links are settled
// here once, so a different context needs a new page.
ProductHelpPage::ProductHelpPage(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_column(new QWidget)
{
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
    // The paragraphs set no font of their own and inherit this one once they are under the page.
    // HelpText files its sizes by font, so a page measured ahead and one opened later must agree
    // on it.
    setFont(productFont(ProductMetrics::body));
    TintedSymbolCache &symbols = *context.symbols;
    // Calling this opens nothing; it returns the handler for a later click. `pane` is copied
    // because the parameter is gone by then, and `session` is held by reference and must outlive
    // the page.
    const auto openSettings = [&session](SettingsPage pane) { return [&session, pane] { session.openSettings(pane); }; };

    auto *recording = new HelpSection(QStringLiteral("Record and keep working"), QStringLiteral("mic"), symbols);
    recording->addText(new HelpText(QStringLiteral(
        "Use the microphone button to start. Pause when you need a break, then stop to finish your transcript. "
        "The compact bar keeps these controls available while you work in another app.")));
    recording->addText(new HelpText(QStringLiteral(
        "Library shows where each new recording was captured. Paste history shows the computer that pasted it. "
        "Hosted history keeps that source computer when you view it on another computer. Older entries may show "
        "Unknown computer.")));
    recording->addButton(helpButton(QStringLiteral("Recording settings"), *this, openSettings(SettingsPage::general)));

    auto *transcription = new HelpSection(QStringLiteral("Choose how to transcribe"), QStringLiteral("waveform"), symbols);
    transcription->addText(new HelpText(localTranscriptionText(context.includesLocalRuntime)));
    transcription->addText(new HelpText(modelRepairText(context.includesLocalRuntime)));
    transcription->addText(new HelpText(QStringLiteral(
        "Hosted mode supports Google or email and password, and streams audio to your account\u2019s transcription "
        "provider.")));
    transcription->addButton(
        helpButton(QStringLiteral("Transcription settings"), *this, openSettings(SettingsPage::transcription)));

    auto *pasting = new HelpSection(QStringLiteral("Paste into another app"), QStringLiteral("clipboard"), symbols);
    pasting->addText(new HelpText(QStringLiteral(
        "Turn on Auto-paste in General settings and turn on Accessibility access there. Open your destination "
        "before recording. Paste history shows the destination and whether delivery was confirmed.")));
    pasting->addText(new HelpText(QStringLiteral(
        "Optional auto-submit is off by default. Enable it only for apps where you want a submit key requested "
        "after a confirmed paste. A submit-key status records only the key request; it does not confirm that the "
        "destination accepted or sent your message.")));
    // The second button switches the product's page, where the other section buttons open a
    // settings pane.
    pasting->addRow({ helpButton(QStringLiteral("Set up Auto-paste"), *this, openSettings(SettingsPage::general)),
                      helpButton(QStringLiteral("View paste history"), *this,
                                 [&session] { session.setPage(ProductPage::history); }) });

    // Only the ways of sending feedback that this build has.
    const ProductHelpLinks &links = context.helpLinks;
    // Stays null when the build has neither link, and the column then leaves the section out.
    HelpSection *feedback = nullptr;
    // This must cover every condition under which the blocks below use `feedback`. Another kind of
    // link that adds a text has to be added here too, or its block would use a null pointer.
    if (!links.supportAddress.isEmpty() || !links.repositoryPage.isEmpty())
        feedback = new HelpSection(QStringLiteral("Feedback"), QStringLiteral("bubble.left"), symbols);
    // Gathered first so that one link or two end up in a single row.
    QList<QWidget *> feedbackLinks;
    if (!links.supportAddress.isEmpty()) {
        // The address is only shown here: HelpText escapes it and takes no clicks, so opening the
        // draft is left to the link button.
        feedback->addText(new HelpText(QStringLiteral("Report a problem or suggest an improvement at %1. Your email "
                                                      "app opens with a draft for you to review and send.")
                                           .arg(links.supportAddress)));
        feedbackLinks.append(helpLink(QStringLiteral("Email support"), *this, *context.urlOpener, links.supportMail()));
    }
    // With a repository page alone the section has no paragraph, just its title and this link.
    if (!links.repositoryPage.isEmpty()) {
        feedbackLinks.append(
            helpLink(QStringLiteral("Browse issues & updates"), *this, *context.urlOpener, links.repositoryPage));
    }
    // Whenever the section exists at least one link was appended, so the row is never empty.
    if (feedback)
        feedback->addRow(feedbackLinks);

    m_column->setObjectName(QStringLiteral("helpColumn"));
    // The insets lie inside the column, so they are added to the limit: 610 + 2 * 24 = 658 px
    // leaves 610 for the text. HelpPageWarmUp does the same sum, and its measured widths miss if
    // only one of the two changes.
    m_column->setMaximumWidth(maximumColumnWidth + 2 * sideInset);
    auto *sections = new QVBoxLayout(m_column);
    sections->setContentsMargins(sideInset, topInset, sideInset, bottomInset);
    sections->setSpacing(sectionSpacing);
    // The order of this list is the order on the page.
    for (HelpSection *section : { recording, transcription, pasting, feedback }) {
        if (section)
            sections->addWidget(section);
    }

    auto *scroll = ProductScrollView::centring(m_column, *context.desktopSettings);

    auto *layout = new QVBoxLayout(this);
    // The page adds no margins because the column carries its own; the header and scroll view
    // reach the edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ProductPageHeader(QStringLiteral("Help & feedback"), {}, context));
    // The stretch gives the scroll view all the height the header leaves, so the header stays put
    // while the sections scroll.
    layout->addWidget(scroll, 1);
}
