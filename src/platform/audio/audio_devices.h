#pragma once
// Audio devices of the platform's default host: listing capture and playback devices, their
// configurations, and streams that call back on the host's own thread with interleaved
// samples. PulseAudio on Linux, WASAPI (shared mode) on Windows; FakeAudioHost for tests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace kestrom::platform {

enum class SampleFormat : std::uint8_t { i8, i16, i32, u8, u16, u32, f32, other };

std::size_t sample_bytes(SampleFormat format);

struct StreamConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 1;
  SampleFormat format = SampleFormat::f32;
  bool operator==(const StreamConfig&) const = default;
};

// One supported range of rates for a channel count and sample format.
struct ConfigRange {
  std::uint16_t channels = 1;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::f32;
};

// Input: `samples` interleaved values of the stream's format (not frames).
using InputCallback = std::function<void(const void* data, std::size_t samples)>;
// Output: fill all `samples` interleaved values of the stream's format at once.
using OutputCallback = std::function<void(void* data, std::size_t samples)>;
using StreamErrorCallback = std::function<void(const Error&)>;

// A running stream; destroying it stops the stream and waits for its callbacks to end.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual Status play() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual std::string name() const = 0;
  virtual Result<StreamConfig> default_input_config() const = 0;
  virtual Result<StreamConfig> default_output_config() const = 0;
  virtual Result<std::vector<ConfigRange>> supported_input_configs() const = 0;
  virtual Result<std::vector<ConfigRange>> supported_output_configs() const = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                                  StreamErrorCallback error) = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                                   StreamErrorCallback error) = 0;
};

using AudioDevicePtr = std::shared_ptr<AudioDevice>;

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // In the host's enumeration order.
  virtual Result<std::vector<AudioDevicePtr>> input_devices() = 0;
  virtual Result<std::vector<AudioDevicePtr>> output_devices() = 0;
  virtual AudioDevicePtr default_input_device() = 0;   // null when there is none
  virtual AudioDevicePtr default_output_device() = 0;  // null when there is none
};

using AudioHostPtr = std::shared_ptr<AudioHost>;

// The platform's default host (one per process, created on first use).
AudioHostPtr default_audio_host();
// A new host of the OS implementation (default_audio_host keeps the one in use).
AudioHostPtr make_os_audio_host();

}  // namespace kestrom::platform
