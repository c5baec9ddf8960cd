// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only: it uses the product layer, which this folder's library does not link.

#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>

// An update coordinator whose answers a test sets: update() changes them and announces the change
// as the application's updater would. Counts the checks asked for and the writes of the automatic
// checks setting.
class FakeUpdaterCoordinator final : public ProductUpdaterCoordinator {
public:
    struct Answers {
        bool isAvailable = true;
        bool hasAvailableUpdate = false;
        bool canCheck = true;
        bool automaticallyChecks = false;
    };

    explicit FakeUpdaterCoordinator(QObject *parent = nullptr)
        : ProductUpdaterCoordinator(parent)
    {
    }

    explicit FakeUpdaterCoordinator(Answers answers, QObject *parent = nullptr)
        : ProductUpdaterCoordinator(parent)
        , m_answers(answers)
    {
    }

    void update(Answers answers)
    {
        m_answers = answers;
        Q_EMIT changed();
    }

    int checks() const { return m_checks; }
    int automaticSettings() const { return m_automaticSettings; }

    bool isAvailable() const override { return m_answers.isAvailable; }
    bool hasAvailableUpdate() const override { return m_answers.hasAvailableUpdate; }
    bool canCheck() const override { return m_answers.canCheck; }
    bool automaticallyChecks() const override { return m_answers.automaticallyChecks; }
    void setAutomaticallyChecks(bool checks) override
    {
        ++m_automaticSettings;
        m_answers.automaticallyChecks = checks;
        Q_EMIT changed();
    }
    void checkForUpdates() override
    {
        ++m_checks;
        Q_EMIT changed();
    }

private:
    Answers m_answers;
    int m_checks = 0;
    int m_automaticSettings = 0;
};
