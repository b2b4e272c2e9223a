#pragma once
// A scripted audio host for tests: devices with chosen configurations and failures, streams
// whose callbacks the test pumps by hand, and error callbacks raised on demand.
#include <mutex>
#include <optional>

#include "platform/audio/audio_devices.h"

namespace kestrom::platform {

struct FakeDeviceDef {
  std::string name;
  bool can_capture = false;
  bool can_play = false;
  std::optional<StreamConfig> default_config;  // empty: asking for it fails
  std::vector<ConfigRange> ranges;
  bool fail_build = false;
  bool fail_play = false;
};

class FakeAudioHost;

// What the test sees of one stream the engine built.
struct FakeStreamRecord {
  std::string device;
  bool input = false;
  StreamConfig config;
  bool playing = false;
  bool alive = true;
  InputCallback on_input;
  OutputCallback on_output;
  StreamErrorCallback on_error;
};

class FakeAudioHost final : public AudioHost, public std::enable_shared_from_this<FakeAudioHost> {
 public:
  static std::shared_ptr<FakeAudioHost> create();

  void add_device(FakeDeviceDef def);
  void remove_device(const std::string& name);
  void set_default_input(std::string name);
  void set_default_output(std::string name);
  void set_enumeration_fails(bool fails);

  // Streams built so far, oldest first (ended ones stay with alive = false).
  std::vector<std::shared_ptr<FakeStreamRecord>> streams() const;
  // The newest living stream of a direction, or null.
  std::shared_ptr<FakeStreamRecord> live_stream(bool input) const;
  std::size_t live_count() const;

  // Calls a stream's callbacks as the host thread would.
  static void pump_input(const FakeStreamRecord& stream, const void* data, std::size_t samples);
  static void pump_output(const FakeStreamRecord& stream, void* data, std::size_t samples);
  static void raise_error(const FakeStreamRecord& stream, const std::string& text);

  Result<std::vector<AudioDevicePtr>> input_devices() override;
  Result<std::vector<AudioDevicePtr>> output_devices() override;
  AudioDevicePtr default_input_device() override;
  AudioDevicePtr default_output_device() override;

  // Used by the fake devices.
  std::optional<FakeDeviceDef> find(const std::string& name) const;
  void record(std::shared_ptr<FakeStreamRecord> stream);
  mutable std::mutex mutex;

 private:
  std::vector<FakeDeviceDef> devices_;
  std::string default_input_;
  std::string default_output_;
  bool enumeration_fails_ = false;
  std::vector<std::shared_ptr<FakeStreamRecord>> streams_;
};

}  // namespace kestrom::platform
