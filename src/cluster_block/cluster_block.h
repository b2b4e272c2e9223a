#pragma once
// The server-cluster block: firewall rule and loopback host routes that keep the game on
// one cluster. Start-up only needs the reset.
#include "common/result.h"
#include "i18n/language.h"

namespace kestrom::cluster_block {

// Removes the block (back to "Auto"). Succeeds at once when no block is in force.
Status cluster_block_refresh(i18n::UiLanguage language);

}  // namespace kestrom::cluster_block
