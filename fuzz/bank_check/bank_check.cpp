// The bank gate: any input gives a container that passes the footer check, or a message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "soundpacks/bank_check.h"
#include "soundpacks/dvpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)kestrom::soundpacks::wwise_bank_check(bytes);
  for (auto language : {kestrom::i18n::UiLanguage::ukrainian, kestrom::i18n::UiLanguage::english}) {
    const auto container = kestrom::soundpacks::prepare_custom_bank(bytes, language);
    if (container && !kestrom::soundpacks::dvpl_footer_valid(*container)) __builtin_trap();
    if (!container && container.error().message.empty()) __builtin_trap();
  }
  return 0;
}
