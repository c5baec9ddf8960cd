// SPDX-License-Identifier: GPL-3.0-or-later
// Test-only builds of the sandbox launcher, never installed: each leaves out one wall, or fails
// its set-up, so that tests can show what each wall stops on its own.
#include <QuorvantisPlatform/linux/SandboxStatus.h>
#include <SandboxSteps.h>

namespace {

enum class Variant { filterOnly = 1, namespacesOnly = 2, failingSetUp = 3 };
constexpr Variant kVariant = static_cast<Variant>(QUORVANTIS_TEST_LAUNCHER_VARIANT);

} // namespace

int main(int, char *argv[])
{
    using namespace sandbox_steps;
    if (!takeStatusPipe())
        return 127;
    if (kVariant == Variant::failingSetUp || !forbidNewPrivileges())
        fail(sandbox_status::kSetupFailed);
    if (kVariant == Variant::filterOnly) {
        if (!installSocketFilter())
            fail(sandbox_status::kSetupFailed);
        execProgram(sandbox_status::kFilterOnly, argv + 2);
    }
    if (enterNetworkNamespaces() != Namespaces::entered)
        fail(sandbox_status::kSetupFailed);
    // The spawner knows two layer bytes only; either one says the program is about to run.
    execProgram(sandbox_status::kNamespacesAndFilter, argv + 2);
}
