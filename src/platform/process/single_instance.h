#pragma once
// One copy per user session: a session-wide lock, and the show signal that a second start
// sends to the copy that holds it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kestrom::platform {

// Linux: the lock is an abstract-namespace socket named after lock_name and the user id;
// the window names are used on Windows only.
struct InstanceNames {
  std::string lock_name;     // Windows: the named mutex ("Local\...")
  std::string window_class;  // Windows: class of the running copy's hidden tray window
  std::string window_title;  // Windows: its title
};

enum class InstanceLock {
  acquired,       // this process holds the lock now
  held_elsewhere, // another process held it for the whole wait
  unavailable,    // the lock could not be created at all
};

// Takes the lock, waiting up to `wait` for a holder to give it up (or die). The lock is
// kept in one process-wide slot until instance_lock_release(); while this process holds
// it, taking it again answers `acquired`.
InstanceLock instance_lock_acquire(const InstanceNames& names, std::chrono::milliseconds wait);

// Gives the lock back; safe to call from any thread, any number of times.
void instance_lock_release();

// Asks the running copy to show its window; true when the signal was delivered.
bool instance_signal_show(const InstanceNames& names);

// The receiving side of the show signal. Windows: a hidden top-level window with the
// class and title above, on its own thread. Linux: the lock's own socket.
class ShowSignalListener {
 public:
  virtual ~ShowSignalListener() = default;
  virtual void stop() = 0;
};

// `on_show` runs on the listener's thread for each signal. Empty on failure. On Linux the
// listener needs the lock to be held when it starts; without it, it never fires.
std::unique_ptr<ShowSignalListener> start_show_signal_listener(const InstanceNames& names,
                                                               std::function<void()> on_show);

}  // namespace kestrom::platform
