#include "probe.h"

namespace kestrom::test {

FaultTexts fault_texts() {
  // The process ends by SIGABRT's default action: 128 + 6.
  return FaultTexts{"fatal signal SIGSEGV (11) at address 0x0", "fatal signal SIGABRT (6)", 134};
}

}  // namespace kestrom::test
