// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kind of text a delivery carries, which decides how far the delivery goes on its own.
enum class PasteDeliveryKind {
    ordinaryDictation, // a dictated transcript; the only kind that may carry an automatic submit key
    commandRewrite, // replaces a selection in the target; never copies on its own
    manualPaste, // asked for explicitly: delivered even with auto-paste off, never submitted
};
