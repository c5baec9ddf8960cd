// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccountOnboardingState.h"

#include <QWidget>

class AccessibleGroup;
class ProductActivityIndicator;
class ProductLinkButton;
class ProductSession;
class QLabel;
class ProminentButton;
class QSpacerItem;
class TintedSymbolCache;
struct ViewContext;

// The first-run account screen, shown in place of the recorder page while there is no recording
// account: a centred stack, one accessible group "Quorvantis account setup", of the waveform glyph
// (painted here, not in the accessibility tree), the welcome texts, the start or progress state
// (AccountOnboardingState), a line on local mode and "Open local Library". It reads the session
// on every refresh and acts only through its operations; none of its buttons is ever disabled.
// Return presses "Continue" while it shows, Escape "Cancel sign-in" while it shows. The keyboard
// stays on the state's controls as they change: on the first of those shown when the one it was
// on goes, and on "Continue" again when it comes back after the account restored.
class AccountOnboardingView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumStackWidth = 360;
    static constexpr int stackInset = 28;
    static constexpr int stackSpacing = 18;

    AccountOnboardingView(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    AccessibleGroup &stack() const { return *m_stack; }
    // Where the glyph is painted, in this view's coordinates.
    QRect glyphGeometry() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void present(const AccountOnboardingState &state);
    void openLocalLibrary();

    ProductSession &m_session;
    TintedSymbolCache &m_symbols;
    AccessibleGroup *m_stack;
    QSpacerItem *m_glyph;
    ProminentButton *m_continue;
    ProductLinkButton *m_retryConnection;
    ProductActivityIndicator *m_activity;
    QLabel *m_progressText;
    ProductLinkButton *m_openInBrowser;
    ProductLinkButton *m_cancelSignIn;
    // Whether a control of the state showed at the last present(): none while only the progress
    // shows.
    bool m_showedStateControl = true;
};
