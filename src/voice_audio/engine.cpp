#include "voice_audio/engine.h"

#include <cstdio>
#include <thread>

#include "common/text/text.h"
#include "platform/process/process.h"
#include "platform/process/threads.h"
#include "voice_audio/capture.h"
#include "voice_audio/cues.h"
#include "voice_audio/engine_internal.h"
#include "voice_audio/playout.h"

namespace kestrom::voice_audio {

using namespace std::chrono_literals;
using platform::AudioDevicePtr;
using platform::SampleFormat;
using platform::StreamConfig;

// ---------------------------------------------------------------- settings record

float AudioSettings::peer_volume(std::uint32_t account_id) const {
  float v = 1.0F;
  {
    std::shared_lock lock(peer_volumes_lock);
    auto it = peer_volumes.find(account_id);
    if (it != peer_volumes.end()) v = it->second;
  }
  if (!(v >= 0.0F)) v = 0.0F;
  return std::min(v, 2.5F);
}

void AudioSettings::set_peer_volumes(std::map<std::uint32_t, float> volumes) {
  std::unique_lock lock(peer_volumes_lock);
  peer_volumes = std::move(volumes);
}

std::string AudioSettings::capture_error() const {
  std::lock_guard lock(capture_error_lock_);
  return capture_error_;
}

void AudioSettings::set_capture_error(std::string text) {
  std::lock_guard lock(capture_error_lock_);
  capture_error_ = std::move(text);
}

// ---------------------------------------------------------------- packet channels

namespace {

class ChannelSink final : public PacketSink {
 public:
  explicit ChannelSink(std::shared_ptr<Channel<VoicePacket>> channel) : channel_(std::move(channel)) {}
  SendResult try_send(VoicePacket packet) override { return channel_->try_send(std::move(packet)); }

 private:
  std::shared_ptr<Channel<VoicePacket>> channel_;
};

}  // namespace

PacketChannel make_packet_channel(std::size_t capacity) {
  auto channel = Channel<VoicePacket>::create(capacity);
  return {std::make_shared<ChannelSink>(channel), channel};
}

PacketSender throwaway_packet_sender() {
  auto channel = Channel<VoicePacket>::create(4);
  channel->close();  // the receiving end is already gone
  return std::make_shared<ChannelSink>(channel);
}

// ---------------------------------------------------------------- handle

struct AudioEngine::Link {
  std::shared_ptr<Channel<AudioEngineMsg>> channel;
  ~Link() { channel->close(); }
};

void AudioEngine::send(AudioEngineMsg message) const {
  if (!link_) return;
  for (;;) {
    auto r = link_->channel->try_send(message);
    if (r != SendResult::full) return;
    std::this_thread::sleep_for(1ms);
  }
}

SendResult AudioEngine::offer(AudioEngineMsg message) const {
  if (!link_) return SendResult::closed;
  return link_->channel->try_send(std::move(message));
}

// ---------------------------------------------------------------- devices

AudioDevicePtr voice_find_device(platform::AudioHost& host, std::string_view requested, bool input) {
  const std::string_view name = text::trim(requested);
  if (!name.empty()) {
    auto devices = input ? host.input_devices() : host.output_devices();
    if (devices) {
      for (auto& d : *devices) {
        if (text::ascii_iequals(d->name(), name)) return d;
      }
    }
  }
  return input ? host.default_input_device() : host.default_output_device();
}

Result<StreamConfig> voice_pick_stream_config(const platform::AudioDevice& device, bool input) {
  auto def = input ? device.default_input_config() : device.default_output_config();
  if (def && def->sample_rate == 48000) return *def;
  auto ranges = input ? device.supported_input_configs() : device.supported_output_configs();
  if (ranges) {
    for (auto& r : *ranges) {
      if (r.min_rate <= 48000 && r.max_rate >= 48000) return StreamConfig{48000, r.channels, r.format};
    }
  }
  if (def) return *def;
  return fail("device has no stream configuration");
}

namespace {

StreamConfig openable(StreamConfig c) {
  if (c.format == SampleFormat::other) c.format = SampleFormat::f32;
  if (c.channels == 0) c.channels = 1;
  return c;
}

platform::StreamErrorCallback flag_on_error(std::shared_ptr<std::atomic<bool>> flag) {
  return [flag = std::move(flag)](const Error&) { flag->store(true); };
}

}  // namespace

Result<std::unique_ptr<platform::AudioStream>> open_output(platform::AudioHost& host, std::string_view name,
                                                           MixerPtr mixer, std::shared_ptr<AudioSettings> settings,
                                                           std::shared_ptr<std::atomic<bool>> error_flag) {
  auto device = voice_find_device(host, name, false);
  if (!device) return fail("no playback device");
  auto config = voice_pick_stream_config(*device, false);
  if (!config) return std::unexpected(config.error());
  const auto c = openable(*config);
  auto stream =
      device->build_output_stream(c, voice_output_callback(std::move(mixer), std::move(settings), c), flag_on_error(error_flag));
  if (!stream) return stream;
  if (auto ok = (*stream)->play(); !ok) return std::unexpected(ok.error());
  return stream;
}

Result<OpenedInput> open_input(platform::AudioHost& host, std::string_view name, std::shared_ptr<CaptureRing> ring,
                               std::shared_ptr<std::atomic<bool>> error_flag) {
  auto device = voice_find_device(host, name, true);
  if (!device) return fail("no capture device");
  auto config = voice_pick_stream_config(*device, true);
  if (!config) return std::unexpected(config.error());
  const auto c = openable(*config);
  auto stream = device->build_input_stream(c, voice_input_callback(std::move(ring), c), flag_on_error(error_flag));
  if (!stream) return std::unexpected(stream.error());
  if (auto ok = (*stream)->play(); !ok) return std::unexpected(ok.error());
  return OpenedInput{std::move(*stream), c.sample_rate};
}

DeviceLists voice_list_devices(platform::AudioHost& host) {
  DeviceLists out;
  if (auto in = host.input_devices()) {
    for (auto& d : *in) out.inputs.push_back(d->name());
  }
  if (auto o = host.output_devices()) {
    for (auto& d : *o) out.outputs.push_back(d->name());
  }
  return out;
}

DeviceLists voice_list_devices() { return voice_list_devices(*platform::default_audio_host()); }

void voice_device_list_thread(std::shared_ptr<Channel<DeviceLists>> reply) {
  auto lists = voice_list_devices();
  if (reply) reply->try_send(std::move(lists));
}

// ---------------------------------------------------------------- runtime

Supervisor::Supervisor(EngineDeps deps, std::shared_ptr<AudioSettings> settings)
    : deps_(std::move(deps)), settings_(std::move(settings)) {}

Supervisor::~Supervisor() { stop_runtime(); }

void Supervisor::start_capture(Runtime& rt) {
  rt.stop = std::make_shared<std::atomic<bool>>(false);
  auto thread = platform::start_thread(
      "dravel_voice_enc", [ring = rt.ring, rate = rt.input_rate, stop = rt.stop, settings = settings_,
                           packets = rt.packets, mixer = rt.mixer, factory = deps_.encoder] {
        voice_capture_worker(ring, rate, stop, settings, packets, mixer, factory);
      });
  // Without a thread the runtime runs without capture until its next restart.
  if (thread) rt.capture = std::move(*thread);
}

void Supervisor::stop_capture(Runtime& rt) {
  if (rt.stop) rt.stop->store(true);
  if (rt.capture.joinable()) rt.capture.join();
}

void Supervisor::open_input_stream(Runtime& rt) {
  rt.ring = std::make_shared<CaptureRing>();
  auto opened = open_input(*deps_.host, rt.input_name, rt.ring, rt.device_error);
  if (opened) {
    rt.input = std::move(opened->stream);
    rt.input_rate = opened->rate;
  } else {
    rt.input.reset();
    rt.input_rate = 48000;
  }
}

void Supervisor::open_output_stream(Runtime& rt) {
  auto out = open_output(*deps_.host, rt.output_name, rt.mixer, settings_, rt.device_error);
  if (out) {
    rt.output = std::move(*out);
  } else {
    rt.output.reset();
  }
}

void Supervisor::start_runtime(std::string input, std::string output, PacketSender packets) {
  auto rt = std::make_unique<Runtime>();
  rt->mixer = std::make_shared<SharedMixer>();
  rt->device_error = std::make_shared<std::atomic<bool>>(false);
  rt->packets = std::move(packets);
  rt->input_name = std::move(input);
  rt->output_name = std::move(output);
  open_input_stream(*rt);
  open_output_stream(*rt);
  start_capture(*rt);
  rt->started = deps_.clock->now();
  rt->last_attempt = rt->started;
  ++runtimes_started_;
  runtime_ = std::move(rt);
}

void Supervisor::stop_runtime() {
  if (!runtime_) return;
  auto& rt = *runtime_;
  if (rt.stop) rt.stop->store(true);
  rt.input.reset();
  rt.output.reset();
  stop_capture(rt);
  runtime_.reset();
}

void Supervisor::restart_runtime() {
  std::string in = runtime_->input_name;
  std::string out = runtime_->output_name;
  PacketSender packets = runtime_->packets;
  stop_runtime();
  start_runtime(std::move(in), std::move(out), std::move(packets));
}

// Only the missing stream is retried: tearing the whole runtime down would cut a listener's
// speakers (or a talker's microphone) every few seconds when one device simply does not exist.
void Supervisor::retry_missing_streams() {
  auto& rt = *runtime_;
  rt.last_attempt = deps_.clock->now();
  if (!rt.output) open_output_stream(rt);
  if (!rt.input) {
    // The worker is restarted only for a device that opened: it must know the input's rate.
    auto ring = std::make_shared<CaptureRing>();
    auto opened = open_input(*deps_.host, rt.input_name, ring, rt.device_error);
    if (opened) {
      stop_capture(rt);
      rt.ring = std::move(ring);
      rt.input = std::move(opened->stream);
      rt.input_rate = opened->rate;
      start_capture(rt);
    }
  }
}

void Supervisor::close_cue_output() { cue_output_.reset(); }

void Supervisor::handle(AudioEngineMsg& message) {
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, msg::Start>) {
          close_cue_output();
          remembered_output_ = m.output_device;
          stop_runtime();
          start_runtime(m.input_device, m.output_device, m.packets);
        } else if constexpr (std::is_same_v<T, msg::SetDevices>) {
          close_cue_output();
          remembered_output_ = m.output_device;
          if (runtime_) {
            PacketSender packets = runtime_->packets;
            stop_runtime();
            start_runtime(m.input_device, m.output_device, std::move(packets));
          }
        } else if constexpr (std::is_same_v<T, msg::Stop>) {
          store(settings_->transmitting, false);
          store(settings_->mic_level, 0.0F);
          store(settings_->mic_level_db, -96.0F);
          stop_runtime();
          // Nothing is captured now, so nothing fails to be sent.
          settings_->set_capture_error("");
          store(settings_->capture_failed, false);
        } else if constexpr (std::is_same_v<T, msg::Datagram>) {
          if (!runtime_) return;
          handle_datagram(runtime_->playout, *runtime_->mixer, *settings_, m.sender, m.packet, m.sequence,
                          deps_.clock->now(), scratch_);
        } else if constexpr (std::is_same_v<T, msg::RemovePeer>) {
          if (!runtime_) return;
          runtime_->playout.erase(m.account_id);
          std::lock_guard lock(runtime_->mixer->mutex);
          runtime_->mixer->state.speakers.erase(m.account_id);
        } else if constexpr (std::is_same_v<T, msg::SettingsChanged>) {
          if (!runtime_) return;
          std::lock_guard lock(runtime_->mixer->mutex);
          for (auto& [id, e] : runtime_->mixer->state.speakers) e.volume = settings_->peer_volume(id);
        } else if constexpr (std::is_same_v<T, msg::Cue>) {
          if (!load(settings_->audio_cues)) return;
          play_cue(m.kind);
        }
      },
      message);
}

void Supervisor::play_cue(std::uint8_t kind) {
  auto tone = voice_cue_samples(kind);
  if (tone.empty()) return;
  MixerPtr mixer;
  if (runtime_) {
    mixer = runtime_->mixer;
  } else {
    if (!cue_output_) {
      auto out = std::make_unique<CueOutput>();
      out->mixer = std::make_shared<SharedMixer>();
      out->error = std::make_shared<std::atomic<bool>>(false);
      auto stream = open_output(*deps_.host, remembered_output_, out->mixer, settings_, out->error);
      if (!stream) return;  // the tone is dropped
      out->stream = std::move(*stream);
      out->created = deps_.clock->now();
      cue_output_ = std::move(out);
      ++cue_outputs_opened_;
    }
    mixer = cue_output_->mixer;
  }
  std::lock_guard lock(mixer->mutex);
  append_cue(mixer->state, tone);
}

void Supervisor::tick() {
  const auto now = deps_.clock->now();
  if (runtime_) {
    const auto age = now - runtime_->started;
    if (runtime_->device_error->load()) {
      if (age >= 1500ms) restart_runtime();
    } else if ((!runtime_->input || !runtime_->output) && now - runtime_->last_attempt >= 3s) {
      retry_missing_streams();
    }
  }
  if (cue_output_ && now - cue_output_->created >= 800ms) {
    bool empty = false;
    {
      std::lock_guard lock(cue_output_->mixer->mutex);
      empty = cue_output_->mixer->state.cues.empty();
    }
    if (empty) cue_output_.reset();
  }
  if (now - last_sweep_ >= 5s) {
    last_sweep_ = now;
    if (runtime_) {
      std::vector<std::uint32_t> stale;
      for (auto& [id, peer] : runtime_->playout) {
        if (std::chrono::duration_cast<std::chrono::seconds>(now - peer.last_arrival).count() > 29) stale.push_back(id);
      }
      if (!stale.empty()) {
        std::lock_guard lock(runtime_->mixer->mutex);
        for (auto id : stale) {
          runtime_->playout.erase(id);
          runtime_->mixer->state.speakers.erase(id);
        }
      }
    }
  }
}

void Supervisor::run(Channel<AudioEngineMsg>& channel) {
  last_sweep_ = deps_.clock->now();
  for (;;) {
    auto message = channel.recv_for(500ms);
    if (!message && channel.is_closed() && channel.size() == 0) break;
    if (message) handle(*message);
    tick();
    if (observer_) observer_(*this);
  }
  stop_runtime();
  cue_output_.reset();
}

Supervisor::View Supervisor::view() const {
  View v;
  v.runtime = runtime_ != nullptr;
  if (runtime_) {
    v.has_input = runtime_->input != nullptr;
    v.has_output = runtime_->output != nullptr;
    v.speakers = runtime_->playout.size();
    v.input_name = runtime_->input_name;
    v.output_name = runtime_->output_name;
    std::lock_guard lock(runtime_->mixer->mutex);
    v.mixer_entries = runtime_->mixer->state.speakers.size();
    for (const auto& [id, e] : runtime_->mixer->state.speakers) v.volumes[id] = e.volume;
    v.cue_queue = runtime_->mixer->state.cues.size();
  }
  v.cue_output = cue_output_ != nullptr;
  v.cue_outputs_opened = cue_outputs_opened_;
  v.runtimes_started = runtimes_started_;
  v.remembered_output = remembered_output_;
  return v;
}

// ---------------------------------------------------------------- spawning

AudioEngine make_engine_handle(std::shared_ptr<Channel<AudioEngineMsg>> channel, std::shared_ptr<AudioSettings> settings) {
  AudioEngine engine;
  engine.link_ = std::make_shared<AudioEngine::Link>();
  engine.link_->channel = std::move(channel);
  engine.settings_ = std::move(settings);
  return engine;
}

AudioEngine spawn_engine_with(EngineDeps deps, std::function<void(const Supervisor&)> observer) {
  if (!deps.clock) deps.clock = Clock::real();
  if (!deps.host) deps.host = platform::default_audio_host();
  auto settings = std::make_shared<AudioSettings>();
  auto channel = Channel<AudioEngineMsg>::create(kEngineChannelCapacity);
  auto thread = platform::start_thread(
      "dravel_voice_audio", [deps = std::move(deps), settings, channel, observer = std::move(observer)]() mutable {
        Supervisor supervisor(std::move(deps), settings);
        supervisor.set_observer(std::move(observer));
        supervisor.run(*channel);
      });
  if (!thread) {
    std::fputs("spawn audio supervisor thread\n", stderr);
    platform::exit_process(1);
  }
  thread->detach();
  return make_engine_handle(channel, settings);
}

AudioEngine spawn_engine(platform::AudioHostPtr host, std::shared_ptr<const Clock> clock) {
  return spawn_engine_with(EngineDeps{std::move(host), std::move(clock), {}}, {});
}

AudioEngine voice_audio_spawn_supervisor() { return spawn_engine(platform::default_audio_host(), Clock::real()); }

}  // namespace kestrom::voice_audio
