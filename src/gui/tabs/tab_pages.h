#pragma once
// The tab pages as the window sees them: each page's state, its show function and its event
// handlers. The window reaches the tabs through this header alone; a tab never includes
// another tab.
#include "gui/tabs/clans/clans_tab.h"
#include "gui/tabs/pallisk/overlay_page.h"
#include "gui/tabs/soundpacks/soundpacks_tab.h"
#include "gui/tabs/soundpacks/studio/studio_services.h"
#include "gui/tabs/soundpacks/studio/studio_state.h"
#include "gui/tabs/soundpacks/studio/studio_window.h"
#include "gui/tabs/system/cluster_section.h"
#include "gui/tabs/system/system_tab.h"
#include "gui/tabs/voice/voice_tab.h"
