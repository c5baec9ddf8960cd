// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/library/HostedLibraryRequester.h>

#include <QuorvantisProduct/model/APIBase.h>

#include <utility>

// A driver as far as its Library requests see it, every field within the test's reach.
template<typename Requester>
class HostedLibraryProbe : public Requester {
public:
    using TokenProvider = HostedLibraryRequester::TokenProvider;

    // The transport is held by reference, so it must outlive the probe.
    HostedLibraryProbe(APIBase api, CloudHTTPSession &transport)
        : m_api(std::move(api))
        , m_transport(transport)
    {
    }

    const APIBase &api() const override { return m_api; }
    // Hands out the public field itself, so a test may assign the provider after construction.
    const TokenProvider &token() const override { return provider; }
    CloudHTTPSession &transport() override { return m_transport; }
    bool active() const override { return isActive; }
    quint64 lifecycle() const override { return counter; }

    TokenProvider provider;
    // Tests change this flag and the counter while a request is waiting, to imitate a driver that
    // stops or moves on.
    bool isActive = true;
    quint64 counter = 0;

private:
    APIBase m_api;
    CloudHTTPSession &m_transport;
};
