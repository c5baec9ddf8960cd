// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalSetupDescription.h"
#include "ShellServices.h"

#include <QuorvantisProduct/model/ProductIdentity.h>

LocalWhisperProvider::Services localRecognizerServices(const ShellServices &services)
{
    // The scheduler is dereferenced here, so it must be set although ShellServices starts it as
    // null. The empty timing leaves the provider's default values in place.
    return { .launcher = services.recognizerLauncher,
             .scheduler = *services.scheduler,
             .runtime = { .bundle = services.bundle },
             .stateDirectory = ProductIdentity::stateDirectory(),
             .timing = {} };
}

QString describeLocalSetup(const ProductPreferences &preferences, LocalWhisperProvider::Services services)
{
    const LocalWhisperProvider provider = LocalWhisperProvider::from(preferences, std::move(services));
    switch (provider.configuration().modelLanguageSupport) {
    case LocalModelLanguageSupport::multilingual:
        return QStringLiteral("Multilingual model ready for offline recording.");
    case LocalModelLanguageSupport::englishOnly:
        return QStringLiteral("English-only model ready. Choose English or Auto-detect.");
    }
    // Both cases return. With no default label, compilers can warn about a new enumerator, which
    // needs a sentence of its own above.
    Q_UNREACHABLE();
}
