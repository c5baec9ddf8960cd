// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelInstallStatus.h"

#include "LocalModelSetupRules.h"

#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

// Turns an installer state into one visible page out of three: download progress, verification or
// failure text. The constructor builds the pages once and stacks them in a layout; after that
// `present` is the single place that fills them and picks which one shows. Presses on either
// cancel button go out through the callback and change nothing here, so the display moves on only
// when the owner calls `present` with a new state.
const QString LocalModelInstallStatus::progressName = QStringLiteral("Model download progress");
const QString LocalModelInstallStatus::verifyingText = QStringLiteral("Checking model integrity\u2026");

namespace {
constexpr int kLocalModelInstallStatusIndicatorDiameter = 16;
}

// The child widgets are created without a parent. Adding them to a layout installed on a page or
// on this widget reparents them, and Qt's parent ownership then deletes them.
LocalModelInstallStatus::LocalModelInstallStatus(std::function<void()> cancel, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_downloading(new QWidget)
    , m_bar(new QProgressBar)
    , m_counter(SecondaryLabel::small())
    , m_cancelDownload(new QPushButton(QStringLiteral("Cancel download")))
    , m_verifying(new QWidget)
    , m_indicator(new ProductActivityIndicator(kLocalModelInstallStatusIndicatorDiameter, context))
    , m_cancelVerify(new QPushButton(QStringLiteral("Cancel")))
    , m_failure(SecondaryLabel::small())
{
    m_bar->setAccessibleName(progressName);
    m_bar->setTextVisible(false);
    m_cancelDownload->setObjectName(QStringLiteral("cancelDownload"));
    auto *counterRow = new QHBoxLayout;
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->addWidget(m_counter);
    counterRow->addStretch(1);
    counterRow->addWidget(m_cancelDownload);
    auto *downloading = new QVBoxLayout(m_downloading);
    downloading->setContentsMargins(0, 0, 0, 0);
    downloading->setSpacing(spacing);
    downloading->addWidget(m_bar);
    downloading->addLayout(counterRow);

    m_indicator->setFixedSize(kLocalModelInstallStatusIndicatorDiameter, kLocalModelInstallStatusIndicatorDiameter);
    m_indicator->setAccessibleName(verifyingText);
    m_cancelVerify->setObjectName(QStringLiteral("cancelVerify"));
    auto *verifying = new QHBoxLayout(m_verifying);
    verifying->setContentsMargins(0, 0, 0, 0);
    verifying->addWidget(m_indicator);
    verifying->addWidget(SecondaryLabel::small(verifyingText));
    verifying->addStretch(1);
    verifying->addWidget(m_cancelVerify);

    m_failure->setColor(SemanticColor::orange);
    m_failure->setWordWrap(true);
    // Selectable with the pointer, not a keyboard stop.
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Set after the interaction flags, because QLabel's setter for those can change the focus
    // policy itself.
    m_failure->setFocusPolicy(Qt::NoFocus);

    // One of the three shows at a time; a hidden one takes no room.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_downloading);
    layout->addWidget(m_verifying);
    layout->addWidget(m_failure);

    connect(m_cancelDownload, &QPushButton::clicked, this, cancel);
    connect(m_cancelVerify, &QPushButton::clicked, this, cancel);
    // Runs once the pages are in the layout, so the widget starts explicitly hidden and stays so
    // when its parent is shown, until a state with a page arrives.
    present(ModelInstallState::idle());
}

void LocalModelInstallStatus::present(const ModelInstallState &state)
{
    using Case = ModelInstallState::Case;
    QWidget *shown = nullptr;
    switch (state.stateCase()) {
    case Case::downloading: {
        // A bar counts in int: bytes while they fit, else in steps that keep the value below the limit.
        const qint64 step = state.total() / std::numeric_limits<int>::max() + 1;
        // A total of 3,000,000,000 gives step 2 and a maximum of 1,500,000,000. A total of 0 still
        // gets a maximum of 1, since QProgressBar treats the range 0 to 0 as a busy indicator.
        m_bar->setRange(0, int(qMax<qint64>(state.total() / step, 1)));
        // Received bytes are held within 0 and the total before the division, so a count beyond
        // the total shows a full bar, and value and maximum use the same step.
        m_bar->setValue(int(qBound<qint64>(0, state.received(), state.total()) / step));
        m_counter->setText(localModelSetup::progressText(state.received(), state.total()));
        shown = m_downloading;
        break;
    }
    case Case::verifying:
        shown = m_verifying;
        break;
    case Case::failed:
        m_failure->setText(state.message());
        shown = m_failure;
        break;
    case Case::installed:
    case Case::idle:
        break;
    }
    for (QWidget *page : { m_downloading, m_verifying, static_cast<QWidget *>(m_failure) })
        page->setVisible(page == shown);
    // Idle and installed leave `shown` null, which hides the whole widget as well as its pages.
    setVisible(shown != nullptr);
}
