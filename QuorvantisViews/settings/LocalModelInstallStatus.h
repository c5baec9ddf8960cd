// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/models/ModelInstallState.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductActivityIndicator;
class QProgressBar;
class QPushButton;
class SecondaryLabel;

// The speech-model installer's state under the model rows: while downloading a bar of the bytes
// received with "<received> of <total>" and "Cancel download"; while verifying an indicator,
// "Checking model integrity…" and "Cancel"; after a failure the installer's sentence in orange,
// selectable. Installed and idle show nothing (the widget hides itself).
class LocalModelInstallStatus final : public QWidget {
    Q_OBJECT

public:
    static const QString progressName;
    static const QString verifyingText;
    static constexpr int spacing = 8;

    // `cancel` runs for either cancel button.
    LocalModelInstallStatus(std::function<void()> cancel, const ViewContext &context, QWidget *parent = nullptr);

    QProgressBar &progressBar() const { return *m_bar; }
    SecondaryLabel &counter() const { return *m_counter; }
    QPushButton &cancelDownloadButton() const { return *m_cancelDownload; }
    QPushButton &cancelVerifyButton() const { return *m_cancelVerify; }
    SecondaryLabel &failure() const { return *m_failure; }

    void present(const ModelInstallState &state);

private:
    QWidget *m_downloading;
    QProgressBar *m_bar;
    SecondaryLabel *m_counter;
    QPushButton *m_cancelDownload;
    QWidget *m_verifying;
    ProductActivityIndicator *m_indicator;
    QPushButton *m_cancelVerify;
    SecondaryLabel *m_failure;
};
