// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisLocalIntegration/models/LocalModelCatalog.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class DisclosureButton;
class LocalModelInstallStatus;
class LocalModelInstaller;
class LocalModelRow;
class LocalModelSelectionCheck;
class ProductLinkButton;
class ProductSession;
class QLabel;
class QPushButton;
class SecondaryLabel;
class ViewRefresh;

// The content of the "Local speech model" settings group: one row per catalog model with its
// download, check or repair; the installer's progress with its cancel button; whether the selected
// model is intact; where models come from; and, under "Advanced", a model file or recognizer of the
// user's own. The selection lives in the preferences, the progress in the context's installer and
// the verdict in the section's own selection check, which is re-run whenever the selected path or
// the installer's installed revision changes. Main thread only.
class LocalModelSetupView final : public QWidget {
    Q_OBJECT

public:
    static const QString sourceNote;
    static constexpr int spacing = 16;
    static constexpr int padding = 14;
    static constexpr int advancedSpacing = 12;

    // The identity of a selection re-check: a new one supersedes the running check.
    struct Inspection {
        QString path;
        QUuid installedRevision;

        friend bool operator==(const Inspection &, const Inspection &) = default;
    };

    // `context` gives the installer, the file chooser and the URL opener; `models` are the ones
    // offered, the catalog's unless a test offers others.
    LocalModelSetupView(ProductSession &session, const ViewContext &context,
                        QList<LocalModelDownload> models = LocalModelCatalog::models(), QWidget *parent = nullptr);

    // Whether the preferences' model path names the file `model` is installed as.
    bool selected(const LocalModelDownload &model) const;
    // The status line shown under the rows while a model path is set.
    QString setupDescription() const;
    Inspection inspection() const;
    LocalModelSelectionCheck &selectionCheck() const { return *m_selectionCheck; }

    // Whether "Advanced" is expanded; false when the section is made.
    bool advanced() const { return m_advanced; }
    void setAdvanced(bool advanced);

    // Ask for a file on a later turn (startModalLater) and store its path; a dismissed chooser
    // changes nothing and says nothing.
    void chooseCustomModel();
    void chooseCustomRuntime();
    // Stores the empty runtime path: the recognizer included with the application.
    void useIncludedRuntime();

    QList<LocalModelRow *> rows() const { return m_rows; }
    LocalModelInstallStatus &installStatus() const { return *m_status; }
    QLabel &introductionLine() const { return *m_introduction; }
    SecondaryLabel &descriptionLine() const { return *m_description; }
    DisclosureButton &advancedButton() const { return *m_advancedButton; }
    QWidget &advancedPanel() const { return *m_advancedPanel; }
    SecondaryLabel &customModelLine() const { return *m_customModel; }
    SecondaryLabel &runtimeLine() const { return *m_runtime; }
    QPushButton &chooseModelButton() const { return *m_chooseModel; }
    QPushButton &chooseRuntimeButton() const { return *m_chooseRuntime; }
    QPushButton &useIncludedRuntimeButton() const { return *m_useIncluded; }
    ProductLinkButton &sourceLink() const { return *m_sourceLink; }
    ProductLinkButton &licenseLink() const { return *m_licenseLink; }

protected:
    bool event(QEvent *event) override;

private:
    QWidget *makeCredits();
    QWidget *makeAdvanced();
    void chooseFile(const QString &title, QString ProductPreferences::*field);
    void refresh();
    // Starts the check of the selected model when the inspection changed, superseding the running one.
    void recheck(const Inspection &inspection);
    void applyTabOrder();

    ProductSession &m_session;
    ViewContext m_context;
    LocalModelInstaller &m_installer;
    QList<LocalModelDownload> m_models;
    bool m_advanced = false;
    LocalModelSelectionCheck *m_selectionCheck;
    std::optional<Inspection> m_inspection;
    std::optional<CancellationSource> m_recheck;

    QList<LocalModelRow *> m_rows;
    LocalModelInstallStatus *m_status;
    QLabel *m_introduction;
    SecondaryLabel *m_description;
    ProductLinkButton *m_sourceLink;
    ProductLinkButton *m_licenseLink;
    QWidget *m_advancedGroup;
    DisclosureButton *m_advancedButton;
    QWidget *m_advancedPanel;
    SecondaryLabel *m_customModel;
    QPushButton *m_chooseModel;
    SecondaryLabel *m_runtime;
    QPushButton *m_chooseRuntime;
    QPushButton *m_useIncluded;
    ViewRefresh *m_refresh;
};
