/*
 * Checks the single-instance lock and the show signal between real processes. Probes take the
 * lock, report what happened as lines on their output and are steered through their input, while
 * some tests also take the lock in the test process itself. instance_lock_release takes no names,
 * so that lock is state of the whole process and has to be given back before the next test. Each
 * test uses fresh names to stay apart from other runs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/process/single_instance.h"
#include "probe.h"

namespace kestrom::test {
namespace {

using platform::InstanceLock;
using platform::InstanceNames;

// One unique tag goes into all three names. The "Local\" prefix puts a Windows kernel object into
// the namespace of the current session.
InstanceNames fresh_names() {
  const std::string tag = unique_name("kestrom_test_instance");
  return InstanceNames{"Local\\" + tag, tag + "_class", tag + "_title"};
}

// Builds the probe's command line: the mode, the three names in fixed order, then options such as
// "--wait", "300".
std::vector<std::string> lock_args(const InstanceNames& names, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"lock", names.lock_name, names.window_class, names.window_title};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A probe that holds the lock until told otherwise through its input.
std::unique_ptr<platform::ChildProcess> start_holder(const InstanceNames& names, std::vector<std::string> extra = {}) {
  // Waiting for "acquired" means that the lock is really taken when this returns, so a caller can
  // start a rival without a race. The result is null when the probe did not start, which callers
  // must check.
  platform::ChildOptions options;
  options.pipe_stdin = true;
  auto holder = start_probe(lock_args(names, std::move(extra)), options);
  if (holder) {
    EXPECT_EQ(next_line(*holder), "acquired");
  }
  return holder;
}

// Releases whatever this test process took, also when an assertion failed half-way.
struct ReleaseAtEnd {
  ~ReleaseAtEnd() { platform::instance_lock_release(); }
};

TEST(SingleInstance, SecondProcessFindsTheLockHeld) {
  const auto names = fresh_names();
  auto first = start_holder(names);
  ASSERT_TRUE(first);

  auto second = start_probe(lock_args(names));
  ASSERT_TRUE(second);
  EXPECT_EQ(next_line(*second), "held");
  // The probe ends with 3 when it finds the lock held, and with 0 after a normal release.
  EXPECT_EQ(second->wait(30s), 3);

  auto waiting = start_probe(lock_args(names, {"--wait", "300"}));
  ASSERT_TRUE(waiting);
  EXPECT_EQ(next_line(*waiting), "held") << "a holder that stays keeps the lock through the wait";

  first->close_stdin();  // the holder releases and ends
  EXPECT_EQ(first->wait(30s), 0);
  // No wait option is needed: the first process has ended, so the lock must be free at once.
  auto third = start_probe(lock_args(names));
  ASSERT_TRUE(third);
  EXPECT_EQ(next_line(*third), "acquired");
}

TEST(SingleInstance, ShowSignalReachesTheHolder) {
  const auto names = fresh_names();
  EXPECT_FALSE(platform::instance_signal_show(names)) << "nobody to signal yet";

  auto holder = start_holder(names, {"--listen"});
  ASSERT_TRUE(holder);
  ASSERT_TRUE(platform::instance_signal_show(names));
  // Read before the next signal is sent, so each "show" line belongs to one signal.
  EXPECT_EQ(next_line(*holder), "show");

  // From a second process, as a second start of the program does it.
  auto sender = start_probe({"signal", names.lock_name, names.window_class, names.window_title});
  ASSERT_TRUE(sender);
  EXPECT_EQ(next_line(*sender), "sent");
  EXPECT_EQ(next_line(*holder), "show");

  ASSERT_TRUE(holder->write_stdin("exit\n"));
  EXPECT_EQ(holder->wait(30s), 0);
  EXPECT_FALSE(platform::instance_signal_show(names)) << "the holder is gone";
}

TEST(SingleInstance, KilledHolderLeavesTheLockFree) {
  const auto names = fresh_names();
  ReleaseAtEnd release;
  auto holder = start_holder(names);
  ASSERT_TRUE(holder);
  EXPECT_EQ(platform::instance_lock_acquire(names, std::chrono::milliseconds(0)), InstanceLock::held_elsewhere);

  holder->kill();
  // The process must be gone before the lock is tried. Only the presence of an exit code is
  // checked, not its value.
  ASSERT_TRUE(holder->wait(30s).has_value());
  // The holder never gave the lock back (an abandoned mutex on Windows).
  EXPECT_EQ(platform::instance_lock_acquire(names, std::chrono::milliseconds(5000)), InstanceLock::acquired);

  // Asks from outside, which proves that the lock was taken and not just reported as taken.
  auto other = start_probe(lock_args(names));
  ASSERT_TRUE(other);
  EXPECT_EQ(next_line(*other), "held") << "now this process holds it";
}

TEST(SingleInstance, WaitingAcquireTakesTheLockOnRelease) {
  const auto names = fresh_names();
  ReleaseAtEnd release;
  auto holder = start_holder(names);
  ASSERT_TRUE(holder);
  // Makes sure the long wait below starts while the lock is still held by the probe.
  ASSERT_EQ(platform::instance_lock_acquire(names, std::chrono::milliseconds(0)), InstanceLock::held_elsewhere);

  // The release comes about 300 ms later, when this thread should already be waiting. The limit of
  // 20000 ms leaves room for a slow machine.
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    holder->write_stdin("release\n");
  });
  const InstanceLock result = platform::instance_lock_acquire(names, std::chrono::milliseconds(20000));
  // Joined before the checks, because destroying a thread that is still joinable ends the program.
  releaser.join();
  EXPECT_EQ(result, InstanceLock::acquired);
  EXPECT_EQ(next_line(*holder), "released");
}

TEST(SingleInstance, ReleaseIsSafeToRepeatAndFreesTheLock) {
  const auto names = fresh_names();
  ASSERT_EQ(platform::instance_lock_acquire(names, std::chrono::milliseconds(0)), InstanceLock::acquired);
  EXPECT_EQ(platform::instance_lock_acquire(names, std::chrono::milliseconds(0)), InstanceLock::acquired)
      << "taking it again in the same process keeps it";
  // Released from another thread, as the crash hook may do.
  std::thread([] {
    platform::instance_lock_release();
    platform::instance_lock_release();
  }).join();
  platform::instance_lock_release();

  auto other = start_probe(lock_args(names));
  ASSERT_TRUE(other);
  EXPECT_EQ(next_line(*other), "acquired");
}

TEST(SingleInstance, ListenerStopsCleanly) {
  const auto names = fresh_names();
  // Declared before the listener, so if an assertion ends the test early the listener is destroyed
  // first and the lock released after it.
  ReleaseAtEnd release;
  ASSERT_EQ(platform::instance_lock_acquire(names, std::chrono::milliseconds(0)), InstanceLock::acquired);
  // Atomic because the callback may run on another thread while this one polls the count.
  std::atomic<int> shows{0};
  auto listener = platform::start_show_signal_listener(names, [&] { ++shows; });
  ASSERT_TRUE(listener);
  ASSERT_TRUE(platform::instance_signal_show(names));
  // The signal arrives some time after the send, so the test polls up to a deadline instead of
  // checking once.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (shows.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(shows.load(), 1);
  // A second stop, and destruction after a stop, must both be harmless.
  listener->stop();
  listener->stop();
  listener.reset();
  platform::instance_lock_release();
  EXPECT_FALSE(platform::instance_signal_show(names));
}

TEST(SingleInstance, ReleaseWhileListeningFreesTheLock) {
  const auto names = fresh_names();
  ReleaseAtEnd release;
  ASSERT_EQ(platform::instance_lock_acquire(names, std::chrono::milliseconds(0)), InstanceLock::acquired);
  auto listener = platform::start_show_signal_listener(names, [] {});
  ASSERT_TRUE(listener);
  platform::instance_lock_release();  // the exit path does this before the tray thread ends

  // The listener still exists here, so the probe gets the lock only if the release does not depend
  // on stopping it first.
  auto next = start_probe(lock_args(names, {"--wait", "10000"}));
  ASSERT_TRUE(next);
  EXPECT_EQ(next_line(*next), "acquired");
  listener->stop();
}

}  // namespace
}  // namespace kestrom::test
