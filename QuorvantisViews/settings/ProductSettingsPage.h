// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/SettingsPage.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductPageHeader;
class ProductSession;
class QLabel;
class SecondaryLabel;
class TintedLabel;

// The settings page of the main window: the header titled with the session's pane, and below it,
// scrolled, a column of the busy note, the pane and the footer line. The page has no navigation of
// its own: the sidebar and the profile menu choose the pane. While a capture runs or the account
// changes the pane is disabled as a whole, embedded sections included, so no control reacts or takes
// the focus; the header, the note and the footer never are. When another pane is chosen while the
// keyboard is in the window, or the pane holding it is made again, the keyboard goes on to the new
// pane's first control.
class ProductSettingsPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 640;
    static constexpr int columnSpacing = 25;
    static constexpr int sideInset = 24;
    static constexpr int topInset = 16;
    static constexpr int bottomInset = 28;
    static constexpr int footerSpacing = 12;

    ProductSettingsPage(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    // "Quorvantis  ·  " and the host of the default API base: one fixed text.
    static QString footerText();

    ProductPageHeader &header() const { return *m_header; }
    SecondaryLabel &busyNote() const { return *m_busyNote; }
    // The pane shown; it is made again when the session chooses another.
    QWidget &pane() const { return *m_pane; }
    QWidget &paneContainer() const { return *m_paneContainer; }
    TintedLabel &footer() const { return *m_footer; }

private:
    // The pane's shape: which pane, and for the account pane the sign-in state it was made for.
    struct Shape {
        SettingsPage page;
        bool signedIn;
        bool operator==(const Shape &) const = default;
    };

    Shape shape() const;
    QWidget *makePane(SettingsPage page);
    void refresh();

    ProductSession &m_session;
    ViewContext m_context;
    ProductPageHeader *m_header;
    SecondaryLabel *m_busyNote;
    QWidget *m_paneContainer;
    QWidget *m_pane = nullptr;
    std::optional<Shape> m_shape;
    TintedLabel *m_footer;
};
