// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/auth/HostedAccessCredential.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <QString>

#include <qcorotask.h>

#include <utility>

// A credential source's answer: the bearer token and its expiry (none given: long past).
inline QCoro::Task<HostedAccessCredential> credentialWith(QString token, ReferenceDate expiresAt = {})
{
    HostedAccessCredential credential;
    credential.token = std::move(token);
    credential.expiresAt = expiresAt;
    co_return credential;
}

// Default preferences in `mode`, with the capture audio saved across devices or not.
inline ProductPreferences preferencesWith(TranscriptionMode mode, bool saveAudio)
{
    ProductPreferences preferences;
    preferences.mode = mode;
    preferences.saveAudioAcrossDevices = saveAudio;
    return preferences;
}
