// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudConnectionControllerAccess.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisProduct/model/APIBase.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <gtest/gtest.h>

#include <memory>

// A vault that only counts what it is asked: the controller's services save nothing.
class CloudConnectionCountingVault final : public CloudTokenStoring {
public:
    int calls = 0;

    std::optional<QByteArray> load(const QString &) override
    {
        ++calls;
        return std::nullopt;
    }
    void save(const QByteArray &, const QString &) override { ++calls; }
    void deleteItem(const QString &) override { ++calls; }
};

// A controller on virtual time talking to the hosted double, whose API base is the context.
class CloudConnectionFixture : public ::testing::Test {
protected:
    using Access = CloudConnectionControllerAccess;

    CloudConnectionFixture() { controller.updateContext(hosted.apiBase(), TranscriptionMode::hosted); }

    APIBase base() const { return APIBase(hosted.apiBase()); }
    // The current date on the fake clock, as the controller writes it.
    ReferenceDate fakeNow() const { return ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()); }

    // A validated configuration from the double.
    CloudAuthConfiguration discovered()
    {
        const CloudOutcome<CloudAuthConfiguration> outcome = cloudOutcomeOf(Access::discover(controller, hosted.apiBase()));
        if (!outcome.value)
            throw std::runtime_error("the double's sign-in configuration was refused: " + outcome.productError());
        return *outcome.value;
    }

    HostedDouble hosted {TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    std::shared_ptr<CloudConnectionCountingVault> vault = std::make_shared<CloudConnectionCountingVault>();
    CloudConnectionController controller {CloudConnectionController::Configuration {
        .scheduler = &scheduler,
        .transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority}),
        .vault = vault,
    }};
};
