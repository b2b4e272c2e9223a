#!/usr/bin/env bash
# Every thread the program starts must go through platform::start_thread, so that each one
# carries its name, its own fault stack and the program's thread-fault handler.
set -euo pipefail
root="$1"
cd "$root/src"
# A thread object built from a body: std::thread(...), t = std::jthread{...}, std::thread t([...]) or t(&F::f, ...).
pattern='std::j?thread[[:space:]]*[({]|std::j?thread[[:space:]]+[A-Za-z_][A-Za-z_0-9]*[[:space:]]*[({][[:space:]]*[[&]'
found=$(grep -rnE "$pattern" --include='*.cpp' --include='*.h' . | grep -vE '^\./platform/process/((linux|win32)/)?threads\.cpp:' || true)
if [[ -n "$found" ]]; then
  echo "threads started outside platform::start_thread:"
  echo "$found"
  exit 1
fi
echo "every thread goes through platform::start_thread"
