// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Gives the notice views their roles for assistive technologies, once per process: a banner
// (ProductNoticeRow) is a container (Grouping) whose controls stay reachable, and an announcer's
// alert element (ProductNoticeAlert) an alert (AlertMessage, AT-SPI "alert"). Qt has no role
// property on a widget; the roles come from an accessibility factory, which every constructor of
// those views makes sure of.
void installNoticeAccessibility();
