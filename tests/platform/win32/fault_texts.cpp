/*
 * Gives the fault texts and exit code expected on Windows.
 */
#include "probe.h"

namespace kestrom::test {

FaultTexts fault_texts() {
  return FaultTexts{"unhandled exception 0xC0000005 at address 0x", "fatal signal SIGABRT (22)", 3};
}

}  // namespace kestrom::test
