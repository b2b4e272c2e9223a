#include "platform/audio/fake_audio_host.h"

#include <algorithm>

namespace kestrom::platform {

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::i8:
    case SampleFormat::u8: return 1;
    case SampleFormat::i16:
    case SampleFormat::u16: return 2;
    case SampleFormat::i32:
    case SampleFormat::u32:
    case SampleFormat::f32:
    case SampleFormat::other: return 4;
  }
  return 4;
}

namespace {

class FakeStream final : public AudioStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioHost> host, std::shared_ptr<FakeStreamRecord> record, bool fail_play)
      : host_(std::move(host)), record_(std::move(record)), fail_play_(fail_play) {}
  ~FakeStream() override {
    std::lock_guard lock(host_->mutex);
    record_->alive = false;
    record_->playing = false;
  }
  Status play() override {
    if (fail_play_) return fail("fake stream refuses to start");
    std::lock_guard lock(host_->mutex);
    record_->playing = true;
    return {};
  }

 private:
  std::shared_ptr<FakeAudioHost> host_;
  std::shared_ptr<FakeStreamRecord> record_;
  bool fail_play_;
};

class FakeDevice final : public AudioDevice {
 public:
  FakeDevice(std::shared_ptr<FakeAudioHost> host, std::string name) : host_(std::move(host)), name_(std::move(name)) {}
  std::string name() const override { return name_; }
  Result<StreamConfig> default_input_config() const override { return default_config(); }
  Result<StreamConfig> default_output_config() const override { return default_config(); }
  Result<std::vector<ConfigRange>> supported_input_configs() const override { return ranges(); }
  Result<std::vector<ConfigRange>> supported_output_configs() const override { return ranges(); }
  Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                          StreamErrorCallback error) override {
    return build(config, true, std::move(data), nullptr, std::move(error));
  }
  Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                           StreamErrorCallback error) override {
    return build(config, false, nullptr, std::move(data), std::move(error));
  }

 private:
  Result<StreamConfig> default_config() const {
    auto def = host_->find(name_);
    if (!def) return fail("device gone");
    if (!def->default_config) return fail("no default configuration");
    return *def->default_config;
  }
  Result<std::vector<ConfigRange>> ranges() const {
    auto def = host_->find(name_);
    if (!def) return fail("device gone");
    return def->ranges;
  }
  Result<std::unique_ptr<AudioStream>> build(const StreamConfig& config, bool input, InputCallback in,
                                             OutputCallback out, StreamErrorCallback error) {
    auto def = host_->find(name_);
    if (!def) return fail("device gone");
    if (def->fail_build) return fail("fake device refuses the stream");
    auto record = std::make_shared<FakeStreamRecord>();
    record->device = name_;
    record->input = input;
    record->config = config;
    record->on_input = std::move(in);
    record->on_output = std::move(out);
    record->on_error = std::move(error);
    host_->record(record);
    return std::unique_ptr<AudioStream>(std::make_unique<FakeStream>(host_, record, def->fail_play));
  }

  std::shared_ptr<FakeAudioHost> host_;
  std::string name_;
};

}  // namespace

std::shared_ptr<FakeAudioHost> FakeAudioHost::create() { return std::make_shared<FakeAudioHost>(); }

void FakeAudioHost::add_device(FakeDeviceDef def) {
  std::lock_guard lock(mutex);
  devices_.push_back(std::move(def));
}

void FakeAudioHost::remove_device(const std::string& name) {
  std::lock_guard lock(mutex);
  std::erase_if(devices_, [&](const FakeDeviceDef& d) { return d.name == name; });
}

void FakeAudioHost::set_default_input(std::string name) {
  std::lock_guard lock(mutex);
  default_input_ = std::move(name);
}

void FakeAudioHost::set_default_output(std::string name) {
  std::lock_guard lock(mutex);
  default_output_ = std::move(name);
}

void FakeAudioHost::set_enumeration_fails(bool fails) {
  std::lock_guard lock(mutex);
  enumeration_fails_ = fails;
}

std::vector<std::shared_ptr<FakeStreamRecord>> FakeAudioHost::streams() const {
  std::lock_guard lock(mutex);
  return streams_;
}

std::shared_ptr<FakeStreamRecord> FakeAudioHost::live_stream(bool input) const {
  std::lock_guard lock(mutex);
  for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
    if ((*it)->alive && (*it)->input == input) return *it;
  }
  return nullptr;
}

std::size_t FakeAudioHost::live_count() const {
  std::lock_guard lock(mutex);
  return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(), [](auto& s) { return s->alive; }));
}

void FakeAudioHost::pump_input(const FakeStreamRecord& stream, const void* data, std::size_t samples) {
  if (stream.on_input) stream.on_input(data, samples);
}

void FakeAudioHost::pump_output(const FakeStreamRecord& stream, void* data, std::size_t samples) {
  if (stream.on_output) stream.on_output(data, samples);
}

void FakeAudioHost::raise_error(const FakeStreamRecord& stream, const std::string& text) {
  if (stream.on_error) stream.on_error(Error{text});
}

Result<std::vector<AudioDevicePtr>> FakeAudioHost::input_devices() {
  std::lock_guard lock(mutex);
  if (enumeration_fails_) return fail("enumeration failed");
  std::vector<AudioDevicePtr> out;
  for (auto& d : devices_) {
    if (d.can_capture) out.push_back(std::make_shared<FakeDevice>(shared_from_this(), d.name));
  }
  return out;
}

Result<std::vector<AudioDevicePtr>> FakeAudioHost::output_devices() {
  std::lock_guard lock(mutex);
  if (enumeration_fails_) return fail("enumeration failed");
  std::vector<AudioDevicePtr> out;
  for (auto& d : devices_) {
    if (d.can_play) out.push_back(std::make_shared<FakeDevice>(shared_from_this(), d.name));
  }
  return out;
}

AudioDevicePtr FakeAudioHost::default_input_device() {
  std::lock_guard lock(mutex);
  for (auto& d : devices_) {
    if (d.can_capture && d.name == default_input_) return std::make_shared<FakeDevice>(shared_from_this(), d.name);
  }
  return nullptr;
}

AudioDevicePtr FakeAudioHost::default_output_device() {
  std::lock_guard lock(mutex);
  for (auto& d : devices_) {
    if (d.can_play && d.name == default_output_) return std::make_shared<FakeDevice>(shared_from_this(), d.name);
  }
  return nullptr;
}

std::optional<FakeDeviceDef> FakeAudioHost::find(const std::string& name) const {
  std::lock_guard lock(mutex);
  for (auto& d : devices_) {
    if (d.name == name) return d;
  }
  return std::nullopt;
}

void FakeAudioHost::record(std::shared_ptr<FakeStreamRecord> stream) {
  std::lock_guard lock(mutex);
  streams_.push_back(std::move(stream));
}

}  // namespace kestrom::platform
