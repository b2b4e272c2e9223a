#pragma once
// Programs of the host system (xdotool and the like) run from a test under Wine.
#include <windows.h>

#include <string>
#include <vector>

namespace kestrom::test {

// Runs a program of the host system and waits for it; false where this is not Wine or the
// program could not be run.
inline bool run_host_program(const std::vector<std::string>& args) {
  using Spawn = LONG(WINAPI*)(char* const argv[], int wait);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto spawn = ntdll ? reinterpret_cast<Spawn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "__wine_unix_spawnvp")))
                           : nullptr;
  if (!spawn) return false;
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  return spawn(argv.data(), 1) == 0;
}

}  // namespace kestrom::test
