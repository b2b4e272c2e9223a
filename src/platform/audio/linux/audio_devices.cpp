// Audio devices through PulseAudio's asynchronous API on one threaded main loop. Sources are
// the capture devices (monitors included), sinks the playback devices; a device's name is its
// description. The server converts rates and formats itself, so every rate is supported.
#include "platform/audio/audio_devices.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <mutex>

namespace kestrom::platform {

namespace {

// Low-latency buffering: 5 ms blocks, 10 ms queued for playback (mouth-to-ear goal 60 ms).
constexpr std::uint32_t kFragmentMs = 5;
constexpr std::uint32_t kPlaybackTargetMs = 10;

SampleFormat from_pulse(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::u8;
    case PA_SAMPLE_S16LE: return SampleFormat::i16;
    case PA_SAMPLE_S32LE: return SampleFormat::i32;
    case PA_SAMPLE_FLOAT32LE: return SampleFormat::f32;
    default: return SampleFormat::other;
  }
}

bool to_pulse(SampleFormat f, pa_sample_format_t& out) {
  switch (f) {
    case SampleFormat::u8: out = PA_SAMPLE_U8; return true;
    case SampleFormat::i16: out = PA_SAMPLE_S16LE; return true;
    case SampleFormat::i32: out = PA_SAMPLE_S32LE; return true;
    case SampleFormat::f32: out = PA_SAMPLE_FLOAT32LE; return true;
    default: return false;
  }
}

struct DeviceInfo {
  std::string pa_name;
  std::string description;
  StreamConfig config;
};

// The one connection to the server with its main-loop thread.
class PulseLoop {
 public:
  PulseLoop() { loop_ = pa_threaded_mainloop_new(); }
  ~PulseLoop() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  pa_threaded_mainloop* loop() { return loop_; }

  // With the loop locked: a ready context, connecting (again) when needed.
  Result<pa_context*> context_locked() {
    if (!loop_) return fail("PulseAudio main loop could not be created");
    if (!started_) {
      if (pa_threaded_mainloop_start(loop_) < 0) return fail("PulseAudio main loop could not start");
      started_ = true;
    }
    if (context_) {
      auto state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return context_;
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_context* ctx = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kestrom Overlay");
    if (!ctx) return fail("PulseAudio context could not be created");
    pa_context_set_state_callback(
        ctx, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<PulseLoop*>(self)->loop_, 0); },
        this);
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Error err{std::string("PulseAudio: ") + pa_strerror(pa_context_errno(ctx))};
      pa_context_unref(ctx);
      return std::unexpected(err);
    }
    for (;;) {
      auto state = pa_context_get_state(ctx);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        Error err{std::string("PulseAudio: ") + pa_strerror(pa_context_errno(ctx))};
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_unref(ctx);
        return std::unexpected(err);
      }
      pa_threaded_mainloop_wait(loop_);
    }
    context_ = ctx;
    return context_;
  }

  // With the loop locked: waits for an operation to finish (its callback must signal).
  void wait_locked(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
  }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
};

class Lock {
 public:
  explicit Lock(PulseLoop& l) : loop_(l.loop()) { pa_threaded_mainloop_lock(loop_); }
  ~Lock() { pa_threaded_mainloop_unlock(loop_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

struct ListQuery {
  PulseLoop* loop;
  std::vector<DeviceInfo> devices;
};

template <class Info>
void collect(const Info* info, int eol, ListQuery* q) {
  if (eol != 0 || !info) {
    pa_threaded_mainloop_signal(q->loop->loop(), 0);
    return;
  }
  DeviceInfo d;
  d.pa_name = info->name ? info->name : "";
  d.description = info->description && *info->description ? info->description : d.pa_name;
  d.config.sample_rate = info->sample_spec.rate;
  d.config.channels = info->sample_spec.channels;
  d.config.format = from_pulse(info->sample_spec.format);
  if (d.config.format == SampleFormat::other) d.config.format = SampleFormat::f32;
  q->devices.push_back(std::move(d));
}

// Stream state shared with the main loop's callbacks.
struct StreamCore {
  std::shared_ptr<PulseLoop> keep;  // the loop outlives every stream on it
  PulseLoop* loop = nullptr;
  pa_stream* stream = nullptr;
  bool input = false;
  std::size_t bytes_per_sample = 4;
  InputCallback on_input;
  OutputCallback on_output;
  StreamErrorCallback on_error;
  bool closing = false;
  bool reported = false;
};

void on_state(pa_stream* s, void* user) {
  auto* core = static_cast<StreamCore*>(user);
  auto state = pa_stream_get_state(s);
  pa_threaded_mainloop_signal(core->loop->loop(), 0);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !core->closing && !core->reported) {
    core->reported = true;
    if (core->on_error) core->on_error(Error{"PulseAudio stream ended"});
  }
}

void on_read(pa_stream* s, std::size_t, void* user) {
  auto* core = static_cast<StreamCore*>(user);
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (pa_stream_readable_size(s) > 0) {
    if (pa_stream_peek(s, &data, &bytes) < 0) return;
    if (bytes == 0) return;
    if (data && core->on_input) core->on_input(data, bytes / core->bytes_per_sample);
    pa_stream_drop(s);
  }
}

void on_write(pa_stream* s, std::size_t bytes, void* user) {
  auto* core = static_cast<StreamCore*>(user);
  while (bytes > 0) {
    void* buffer = nullptr;
    std::size_t n = bytes;
    if (pa_stream_begin_write(s, &buffer, &n) < 0 || !buffer || n == 0) return;
    n -= n % core->bytes_per_sample;
    std::memset(buffer, 0, n);
    if (core->on_output) core->on_output(buffer, n / core->bytes_per_sample);
    pa_stream_write(s, buffer, n, nullptr, 0, PA_SEEK_RELATIVE);
    bytes = bytes > n ? bytes - n : 0;
    if (n == 0) return;
  }
}

class PulseStream final : public AudioStream {
 public:
  explicit PulseStream(std::unique_ptr<StreamCore> core) : core_(std::move(core)) {}
  ~PulseStream() override {
    Lock lock(*core_->loop);
    core_->closing = true;
    pa_stream_set_state_callback(core_->stream, nullptr, nullptr);
    pa_stream_set_read_callback(core_->stream, nullptr, nullptr);
    pa_stream_set_write_callback(core_->stream, nullptr, nullptr);
    pa_stream_disconnect(core_->stream);
    pa_stream_unref(core_->stream);
  }
  Status play() override {
    Lock lock(*core_->loop);
    if (pa_stream_get_state(core_->stream) != PA_STREAM_READY) return fail("PulseAudio stream is not ready");
    core_->loop->wait_locked(pa_stream_cork(
        core_->stream, 0,
        [](pa_stream*, int, void* user) { pa_threaded_mainloop_signal(static_cast<PulseLoop*>(user)->loop(), 0); },
        core_->loop));
    return {};
  }

 private:
  std::unique_ptr<StreamCore> core_;
};

class PulseDevice final : public AudioDevice {
 public:
  PulseDevice(std::shared_ptr<PulseLoop> loop, DeviceInfo info) : loop_(std::move(loop)), info_(std::move(info)) {}
  std::string name() const override { return info_.description; }
  Result<StreamConfig> default_input_config() const override { return info_.config; }
  Result<StreamConfig> default_output_config() const override { return info_.config; }
  Result<std::vector<ConfigRange>> supported_input_configs() const override { return ranges(); }
  Result<std::vector<ConfigRange>> supported_output_configs() const override { return ranges(); }

  Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                          StreamErrorCallback error) override {
    auto core = std::make_unique<StreamCore>();
    core->input = true;
    core->on_input = std::move(data);
    core->on_error = std::move(error);
    return build(config, std::move(core));
  }
  Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                           StreamErrorCallback error) override {
    auto core = std::make_unique<StreamCore>();
    core->on_output = std::move(data);
    core->on_error = std::move(error);
    return build(config, std::move(core));
  }

 private:
  std::vector<ConfigRange> ranges() const {
    return {{info_.config.channels, 1, PA_RATE_MAX, SampleFormat::f32},
            {info_.config.channels, 1, PA_RATE_MAX, SampleFormat::i16}};
  }

  Result<std::unique_ptr<AudioStream>> build(const StreamConfig& config, std::unique_ptr<StreamCore> core) {
    pa_sample_spec spec{};
    if (!to_pulse(config.format, spec.format)) return fail("PulseAudio: unsupported sample format");
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    if (!pa_sample_spec_valid(&spec)) return fail("PulseAudio: invalid stream configuration");
    core->keep = loop_;
    core->loop = loop_.get();
    core->bytes_per_sample = sample_bytes(config.format);

    Lock lock(*loop_);
    auto ctx = loop_->context_locked();
    if (!ctx) return std::unexpected(ctx.error());
    pa_stream* s = pa_stream_new(*ctx, core->input ? "voice capture" : "voice playback", &spec, nullptr);
    if (!s) return fail(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(*ctx)));
    core->stream = s;
    pa_stream_set_state_callback(s, on_state, core.get());

    const std::uint32_t frame = static_cast<std::uint32_t>(pa_frame_size(&spec));
    const std::uint32_t per_ms = frame * spec.rate / 1000;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    int rc = 0;
    if (core->input) {
      attr.fragsize = per_ms * kFragmentMs;
      attr.tlength = attr.minreq = static_cast<std::uint32_t>(-1);
      pa_stream_set_read_callback(s, on_read, core.get());
      rc = pa_stream_connect_record(s, info_.pa_name.c_str(), &attr, flags);
    } else {
      attr.tlength = per_ms * kPlaybackTargetMs;
      attr.minreq = per_ms * kFragmentMs;
      attr.fragsize = static_cast<std::uint32_t>(-1);
      pa_stream_set_write_callback(s, on_write, core.get());
      rc = pa_stream_connect_playback(s, info_.pa_name.c_str(), &attr, flags, nullptr, nullptr);
    }
    auto cleanup = [&](const std::string& what) {
      core->closing = true;
      pa_stream_set_state_callback(s, nullptr, nullptr);
      pa_stream_set_read_callback(s, nullptr, nullptr);
      pa_stream_set_write_callback(s, nullptr, nullptr);
      pa_stream_disconnect(s);
      pa_stream_unref(s);
      return fail("PulseAudio: " + what);
    };
    if (rc < 0) return cleanup(pa_strerror(pa_context_errno(*ctx)));
    for (;;) {
      auto state = pa_stream_get_state(s);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return cleanup(pa_strerror(pa_context_errno(*ctx)));
      pa_threaded_mainloop_wait(loop_->loop());
    }
    return std::unique_ptr<AudioStream>(std::make_unique<PulseStream>(std::move(core)));
  }

  std::shared_ptr<PulseLoop> loop_;
  DeviceInfo info_;
};

class PulseHost final : public AudioHost {
 public:
  PulseHost() : loop_(std::make_shared<PulseLoop>()) {}

  Result<std::vector<AudioDevicePtr>> input_devices() override { return list(true); }
  Result<std::vector<AudioDevicePtr>> output_devices() override { return list(false); }
  AudioDevicePtr default_input_device() override { return default_device(true); }
  AudioDevicePtr default_output_device() override { return default_device(false); }

 private:
  Result<std::vector<DeviceInfo>> infos(bool input) {
    Lock lock(*loop_);
    auto ctx = loop_->context_locked();
    if (!ctx) return std::unexpected(ctx.error());
    ListQuery q{loop_.get(), {}};
    if (input) {
      loop_->wait_locked(pa_context_get_source_info_list(
          *ctx, [](pa_context*, const pa_source_info* i, int eol, void* u) { collect(i, eol, static_cast<ListQuery*>(u)); },
          &q));
    } else {
      loop_->wait_locked(pa_context_get_sink_info_list(
          *ctx, [](pa_context*, const pa_sink_info* i, int eol, void* u) { collect(i, eol, static_cast<ListQuery*>(u)); },
          &q));
    }
    return q.devices;
  }

  Result<std::vector<AudioDevicePtr>> list(bool input) {
    auto all = infos(input);
    if (!all) return std::unexpected(all.error());
    std::vector<AudioDevicePtr> out;
    for (auto& d : *all) out.push_back(std::make_shared<PulseDevice>(loop_, std::move(d)));
    return out;
  }

  AudioDevicePtr default_device(bool input) {
    std::string wanted;
    {
      Lock lock(*loop_);
      auto ctx = loop_->context_locked();
      if (!ctx) return nullptr;
      struct Q {
        PulseLoop* loop;
        bool input;
        std::string name;
      } q{loop_.get(), input, {}};
      loop_->wait_locked(pa_context_get_server_info(
          *ctx,
          [](pa_context*, const pa_server_info* i, void* u) {
            auto* qq = static_cast<Q*>(u);
            if (i) {
              const char* n = qq->input ? i->default_source_name : i->default_sink_name;
              if (n) qq->name = n;
            }
            pa_threaded_mainloop_signal(qq->loop->loop(), 0);
          },
          &q));
      wanted = q.name;
    }
    auto all = infos(input);
    if (!all || all->empty()) return nullptr;
    for (auto& d : *all) {
      if (d.pa_name == wanted) return std::make_shared<PulseDevice>(loop_, d);
    }
    return std::make_shared<PulseDevice>(loop_, all->front());
  }

  std::shared_ptr<PulseLoop> loop_;
};

}  // namespace

AudioHostPtr make_os_audio_host() { return std::make_shared<PulseHost>(); }

}  // namespace kestrom::platform
