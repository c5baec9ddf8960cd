// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountOnboardingView.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/controls/ProminentButton.h>
#include <QuorvantisViews/toolkit/AccessibleGroup.h>
#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewContext.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kGlyphSize = 36;
constexpr int kAccountOnboardingViewTitleSize = 20;
constexpr int kTextSpacing = 8;
constexpr int kStateSpacing = 10;
constexpr int kActivityDiameter = 16;
// The large control size of the prominent button.
constexpr int kProminentHeight = 30;
constexpr int kProminentPadding = 20;

// A centred text that wraps to its full height.
template<typename Label>
Label *centredText(const QString &text)
{
    auto *label = new Label(text);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// Runs `press` when `key` is typed anywhere in the window while `button` is shown.
void bindKey(QAbstractButton &button, Qt::Key key)
{
    auto *shortcut = new QShortcut(QKeySequence(key), &button);
    QObject::connect(shortcut, &QShortcut::activated, &button, [&button] {
        if (button.isVisible())
            button.click();
    });
}
}

AccountOnboardingView::AccountOnboardingView(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_symbols(*context.symbols)
    , m_stack(new AccessibleGroup(QStringLiteral("Quorvantis account setup")))
    , m_glyph(new QSpacerItem(kGlyphSize, kGlyphSize, QSizePolicy::Fixed, QSizePolicy::Fixed))
    , m_continue(new ProminentButton(QStringLiteral("Continue")))
    , m_retryConnection(new ProductLinkButton(QStringLiteral("Retry connection")))
    , m_activity(new ProductActivityIndicator(kActivityDiameter, context))
    , m_progressText(new SecondaryLabel)
    , m_openInBrowser(new ProductLinkButton(QStringLiteral("Open in browser")))
    , m_cancelSignIn(new ProductLinkButton(QStringLiteral("Cancel sign-in")))
{
    setFont(productFont(ProductMetrics::body));
    m_stack->setObjectName(QStringLiteral("accountSetup"));
    m_stack->setMaximumWidth(maximumStackWidth + 2 * stackInset);

    auto *title = centredText<QLabel>(QStringLiteral("Welcome to Quorvantis"));
    title->setFont(productFont(kAccountOnboardingViewTitleSize, QFont::DemiBold));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kTextSpacing);
    texts->addWidget(title);
    texts->addWidget(centredText<QLabel>(QStringLiteral("Create your free account to start recording.")));
    texts->addWidget(centredText<SecondaryLabel>(QStringLiteral("Use Google or your email and password.")));

    m_continue->setObjectName(QStringLiteral("continue"));
    // Named by what it shows, so that a voice command of the visible word finds it; what it does
    // is its description.
    m_continue->setAccessibleDescription(QStringLiteral("Create an account or sign in"));
    m_continue->setDefault(true);
    m_continue->setFixedHeight(kProminentHeight);
    m_continue->setMinimumWidth(m_continue->sizeHint().width() + 2 * kProminentPadding);
    connect(m_continue, &QPushButton::clicked, this, [this] {
        m_session.setErrorMessage(std::nullopt);
        m_session.authenticate();
    });
    bindKey(*m_continue, Qt::Key_Return);
    bindKey(*m_continue, Qt::Key_Enter);
    m_retryConnection->setObjectName(QStringLiteral("retryConnection"));
    connect(m_retryConnection, &QAbstractButton::clicked, this, [this] { m_session.retryHostedAccount(); });
    m_activity->setObjectName(QStringLiteral("activity"));
    m_activity->setFixedSize(kActivityDiameter, kActivityDiameter);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressText->setAlignment(Qt::AlignHCenter);
    m_progressText->setWordWrap(true);
    m_openInBrowser->setObjectName(QStringLiteral("openInBrowser"));
    m_openInBrowser->setToolTip(QStringLiteral("Start a new sign-in in your default browser."));
    connect(m_openInBrowser, &QAbstractButton::clicked, this, [this] { m_session.openSignInBrowser(); });
    m_cancelSignIn->setObjectName(QStringLiteral("cancelSignIn"));
    connect(m_cancelSignIn, &QAbstractButton::clicked, this, [this] { m_session.cancelSignIn(); });
    bindKey(*m_cancelSignIn, Qt::Key_Escape);
    auto *state = new QVBoxLayout;
    state->setSpacing(kStateSpacing);
    for (QWidget *item : std::initializer_list<QWidget *> { m_continue, m_retryConnection, m_activity, m_progressText,
                                                           m_openInBrowser, m_cancelSignIn })
        state->addWidget(item, 0, item == m_progressText ? Qt::Alignment() : Qt::AlignHCenter);

    auto *openLocal = new ProductLinkButton(QStringLiteral("Open local Library"));
    openLocal->setObjectName(QStringLiteral("openLocalLibrary"));
    connect(openLocal, &QAbstractButton::clicked, this, &AccountOnboardingView::openLocalLibrary);

    auto *stackLayout = new QVBoxLayout(m_stack);
    stackLayout->setContentsMargins(stackInset, stackInset, stackInset, stackInset);
    stackLayout->setSpacing(stackSpacing);
    stackLayout->addItem(m_glyph);
    stackLayout->addLayout(texts);
    stackLayout->addLayout(state);
    stackLayout->addWidget(centredText<SecondaryLabel>(
        QStringLiteral("Local is free forever. No card required. After setup, record offline with audio and transcripts "
                       "kept on this computer.")));
    stackLayout->addWidget(openLocal, 0, Qt::AlignHCenter);

    // Centred in all the space the view has; the stack takes the width it may have, up to its most.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(m_stack, 1000);
    row->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);

    present(AccountOnboardingState::of(m_session));
    (new ViewRefresh(*this, [this] { present(AccountOnboardingState::of(m_session)); }))->watch(&m_session, &ProductSession::changed);
}

QRect AccountOnboardingView::glyphGeometry() const
{
    // The glyph's row spans the stack; the glyph is centred in it.
    QRect glyph(0, 0, kGlyphSize, kGlyphSize);
    glyph.moveCenter(m_glyph->geometry().center());
    return glyph.translated(m_stack->pos());
}

void AccountOnboardingView::present(const AccountOnboardingState &state)
{
    const QList<QWidget *> stateControls { m_continue, m_retryConnection, m_openInBrowser, m_cancelSignIn };
    // The window's focus, also before the window is first activated.
    QWidget *const keyboard = window()->focusWidget();
    const bool keyboardOnState = stateControls.contains(keyboard);
    const bool keyboardHere = !keyboard || isAncestorOf(keyboard);

    m_continue->setVisible(!state.showsProgress);
    m_retryConnection->setVisible(state.showsRetryConnection);
    m_activity->setVisible(state.showsProgress);
    m_progressText->setVisible(state.showsProgress);
    m_progressText->setText(state.progressText);
    m_openInBrowser->setVisible(state.showsOpenInBrowser);
    m_cancelSignIn->setVisible(state.showsCancelSignIn);

    // The keyboard stays with the state: from a control that went (Continue as a sign-in starts,
    // Cancel sign-in as it ends) to the first of the new state's, and back to it when the
    // controls come back after the progress alone showed (the account restoring at launch), from
    // wherever the window moved it on this screen meanwhile.
    const auto shown = std::find_if(stateControls.cbegin(), stateControls.cend(),
                                    [](const QWidget *control) { return !control->isHidden(); });
    const bool cameBack = !m_showedStateControl && shown != stateControls.cend();
    m_showedStateControl = shown != stateControls.cend();
    if (!m_showedStateControl)
        return;
    if ((keyboardOnState && keyboard->isHidden()) || (cameBack && keyboardHere && !keyboardOnState))
        (*shown)->setFocus(Qt::OtherFocusReason);
}

void AccountOnboardingView::openLocalLibrary()
{
    // A refusal shows as an error notice; the Library opens all the same.
    m_session.updatePreferences([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    m_session.setPage(ProductPage::library);
    m_session.refresh();
}

void AccountOnboardingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap glyph = m_symbols.pixmap(QStringLiteral("waveform"), semanticColor(SemanticColor::primary, *this),
                                           kGlyphSize, devicePixelRatioF());
    QRectF target(QPointF(), glyph.deviceIndependentSize());
    target.moveCenter(QRectF(glyphGeometry()).center());
    painter.drawPixmap(target.topLeft(), glyph);
}

