// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalSetupDescription.h"

#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

QString describeLocalSetup(const ProductPreferences &preferences, std::shared_ptr<const BundleInfo> bundle,
                           Scheduler &scheduler)
{
    const LocalWhisperProvider provider = LocalWhisperProvider::from(preferences,
        { .launcher = std::make_shared<PosixSpawnSandboxLauncher>(),
          .scheduler = scheduler,
          .runtime = { .bundle = std::move(bundle) },
          .stateDirectory = ProductIdentity::stateDirectory(),
          .timing = {} });
    switch (provider.configuration().modelLanguageSupport) {
    case LocalModelLanguageSupport::multilingual:
        return QStringLiteral("Multilingual model ready for offline recording.");
    case LocalModelLanguageSupport::englishOnly:
        return QStringLiteral("English-only model ready. Choose English or Auto-detect.");
    }
    Q_UNREACHABLE();
}
