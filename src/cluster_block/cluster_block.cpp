#include "cluster_block/cluster_block.h"

namespace kestrom::cluster_block {

Status cluster_block_refresh(i18n::UiLanguage) { return {}; }

}  // namespace kestrom::cluster_block
