// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

#include <memory>

class QWidget;
class SessionScenario;
struct ViewContext;

// The views the view host shows by name, each built over a session scenario. Every view adds
// its entry to the table in RegisteredViews.cpp.
QStringList registeredViews();

// The view `name` over `scenario`; null for a name that is not registered.
std::unique_ptr<QWidget> makeRegisteredView(const QString &name, SessionScenario &scenario, const ViewContext &context);
