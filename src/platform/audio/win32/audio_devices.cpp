// Audio devices through WASAPI in shared mode: endpoints from the MMDevice enumerator (names
// are their friendly names), event-driven streams on a thread of their own. The audio engine
// converts to and from any rate, so streams ask the engine for automatic conversion.
#include "platform/audio/audio_devices.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <propidl.h>
#include <propsys.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "platform/process/threads.h"
#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

// {a45c254e-df1c-4efd-8020-67d146a850e0}, 14
const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT
const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr DWORD kAutoConvert = 0x80000000 /* AUTOCONVERTPCM */ | 0x08000000 /* SRC_DEFAULT_QUALITY */;
constexpr REFERENCE_TIME kBuffer = 200000;  // 20 ms in 100 ns units

template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& o) noexcept : p(o.p) { o.p = nullptr; }
  Com& operator=(Com&& o) noexcept {
    if (this != &o) {
      reset();
      p = o.p;
      o.p = nullptr;
    }
    return *this;
  }
  ~Com() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T* operator->() const { return p; }
  T** put() {
    reset();
    return &p;
  }
  explicit operator bool() const { return p != nullptr; }
};

// COM in the multi-threaded apartment on the calling thread (kept for the thread's life).
void ensure_com() {
  thread_local bool done = false;
  if (!done) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    done = true;
  }
}

Error hr_error(const char* what, HRESULT hr) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (0x%08lx)", what, static_cast<unsigned long>(hr));
  return Error{buf, static_cast<int>(hr)};
}

Result<Com<IMMDeviceEnumerator>> enumerator() {
  ensure_com();
  Com<IMMDeviceEnumerator> e;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(e.put()));
  if (FAILED(hr)) return std::unexpected(hr_error("MMDeviceEnumerator", hr));
  return e;
}

std::string friendly_name(IMMDevice* device) {
  Com<IPropertyStore> props;
  if (FAILED(device->OpenPropertyStore(STGM_READ, props.put()))) return {};
  PROPVARIANT v;
  PropVariantInit(&v);
  std::string name;
  if (SUCCEEDED(props->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR && v.pwszVal) {
    name = win::narrow(v.pwszVal);
  }
  PropVariantClear(&v);
  return name;
}

SampleFormat format_of(const WAVEFORMATEX* f) {
  GUID sub = kSubtypePcm;
  if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat;
  } else if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    sub = kSubtypeFloat;
  }
  if (IsEqualGUID(sub, kSubtypeFloat)) return f->wBitsPerSample == 32 ? SampleFormat::f32 : SampleFormat::other;
  switch (f->wBitsPerSample) {
    case 8: return SampleFormat::u8;
    case 16: return SampleFormat::i16;
    case 32: return SampleFormat::i32;
    default: return SampleFormat::other;
  }
}

bool wave_format(const StreamConfig& c, WAVEFORMATEXTENSIBLE& w) {
  w = {};
  WORD bits = 0;
  GUID sub = kSubtypePcm;
  switch (c.format) {
    case SampleFormat::f32: bits = 32; sub = kSubtypeFloat; break;
    case SampleFormat::i16: bits = 16; break;
    case SampleFormat::i32: bits = 32; break;
    case SampleFormat::u8: bits = 8; break;
    default: return false;
  }
  w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  w.Format.nChannels = c.channels;
  w.Format.nSamplesPerSec = c.sample_rate;
  w.Format.wBitsPerSample = bits;
  w.Format.nBlockAlign = static_cast<WORD>(c.channels * bits / 8);
  w.Format.nAvgBytesPerSec = c.sample_rate * w.Format.nBlockAlign;
  w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  w.Samples.wValidBitsPerSample = bits;
  w.dwChannelMask = 0;
  w.SubFormat = sub;
  return true;
}

class WasapiStream final : public AudioStream {
 public:
  WasapiStream(Com<IAudioClient> client, Com<IAudioCaptureClient> capture, Com<IAudioRenderClient> render,
               HANDLE event, std::size_t channels, std::size_t bytes_per_sample, InputCallback in, OutputCallback out,
               StreamErrorCallback error)
      : client_(std::move(client)),
        capture_(std::move(capture)),
        render_(std::move(render)),
        event_(event),
        channels_(channels),
        bytes_(bytes_per_sample),
        in_(std::move(in)),
        out_(std::move(out)),
        error_(std::move(error)) {}

  ~WasapiStream() override {
    stop_.store(true);
    if (event_) SetEvent(event_);
    if (thread_.joinable()) thread_.join();
    if (client_) client_->Stop();
    if (event_) CloseHandle(event_);
  }

  Status play() override {
    if (thread_.joinable()) return {};
    if (render_) {
      UINT32 frames = 0;
      client_->GetBufferSize(&frames);
      render_frames(frames);  // prime with the first buffer so the stream starts clean
    }
    HRESULT hr = client_->Start();
    if (FAILED(hr)) return std::unexpected(hr_error("IAudioClient::Start", hr));
    auto thread = start_thread(render_ ? "audio-out" : "audio-in", [this] { loop(); });
    if (!thread) {
      client_->Stop();
      return std::unexpected(thread.error());
    }
    thread_ = std::move(*thread);
    return {};
  }

 private:
  void fail_once(HRESULT hr) {
    if (!reported_ && error_) error_(hr_error("audio stream", hr));
    reported_ = true;
    stop_.store(true);
  }

  void render_frames(UINT32 frames) {
    if (frames == 0) return;
    BYTE* data = nullptr;
    HRESULT hr = render_->GetBuffer(frames, &data);
    if (FAILED(hr)) return fail_once(hr);
    const std::size_t samples = frames * channels_;
    std::memset(data, 0, samples * bytes_);
    if (out_) out_(data, samples);
    render_->ReleaseBuffer(frames, 0);
  }

  void loop() {
    ensure_com();
    UINT32 size = 0;
    client_->GetBufferSize(&size);
    while (!stop_.load()) {
      WaitForSingleObject(event_, 100);
      if (stop_.load()) break;
      if (render_) {
        UINT32 padding = 0;
        HRESULT hr = client_->GetCurrentPadding(&padding);
        if (FAILED(hr)) return fail_once(hr);
        render_frames(size > padding ? size - padding : 0);
      } else {
        for (;;) {
          UINT32 next = 0;
          HRESULT hr = capture_->GetNextPacketSize(&next);
          if (FAILED(hr)) return fail_once(hr);
          if (next == 0) break;
          BYTE* data = nullptr;
          UINT32 frames = 0;
          DWORD flags = 0;
          hr = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
          if (FAILED(hr)) return fail_once(hr);
          const std::size_t samples = frames * channels_;
          if (in_ && frames > 0) {
            if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
              silence_.assign(samples * bytes_, 0);
              in_(silence_.data(), samples);
            } else {
              in_(data, samples);
            }
          }
          capture_->ReleaseBuffer(frames);
        }
      }
    }
  }

  Com<IAudioClient> client_;
  Com<IAudioCaptureClient> capture_;
  Com<IAudioRenderClient> render_;
  HANDLE event_;
  std::size_t channels_;
  std::size_t bytes_;
  InputCallback in_;
  OutputCallback out_;
  StreamErrorCallback error_;
  std::atomic<bool> stop_{false};
  bool reported_ = false;
  std::vector<BYTE> silence_;
  std::jthread thread_;
};

class WasapiDevice final : public AudioDevice {
 public:
  WasapiDevice(Com<IMMDevice> device, std::string name) : device_(std::move(device)), name_(std::move(name)) {}
  std::string name() const override { return name_; }
  Result<StreamConfig> default_input_config() const override { return mix_format(); }
  Result<StreamConfig> default_output_config() const override { return mix_format(); }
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
  Result<Com<IAudioClient>> activate() const {
    ensure_com();
    Com<IAudioClient> client;
    HRESULT hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.put()));
    if (FAILED(hr)) return std::unexpected(hr_error("IMMDevice::Activate", hr));
    return client;
  }

  Result<StreamConfig> mix_format() const {
    auto client = activate();
    if (!client) return std::unexpected(client.error());
    WAVEFORMATEX* f = nullptr;
    HRESULT hr = (*client)->GetMixFormat(&f);
    if (FAILED(hr) || !f) return std::unexpected(hr_error("IAudioClient::GetMixFormat", hr));
    StreamConfig c{f->nSamplesPerSec, f->nChannels, format_of(f)};
    CoTaskMemFree(f);
    return c;
  }

  Result<std::vector<ConfigRange>> ranges() const {
    auto mix = mix_format();
    if (!mix) return std::unexpected(mix.error());
    return std::vector<ConfigRange>{{mix->channels, 8000, 192000, SampleFormat::f32},
                                    {mix->channels, 8000, 192000, SampleFormat::i16}};
  }

  Result<std::unique_ptr<AudioStream>> build(const StreamConfig& config, bool input, InputCallback in,
                                             OutputCallback out, StreamErrorCallback error) {
    WAVEFORMATEXTENSIBLE w;
    if (!wave_format(config, w)) return fail("WASAPI: unsupported sample format");
    auto client = activate();
    if (!client) return std::unexpected(client.error());
    HRESULT hr = (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK | kAutoConvert,
                                       kBuffer, 0, &w.Format, nullptr);
    if (FAILED(hr)) return std::unexpected(hr_error("IAudioClient::Initialize", hr));
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) return fail("WASAPI: CreateEvent failed");
    hr = (*client)->SetEventHandle(event);
    if (FAILED(hr)) {
      CloseHandle(event);
      return std::unexpected(hr_error("IAudioClient::SetEventHandle", hr));
    }
    Com<IAudioCaptureClient> capture;
    Com<IAudioRenderClient> render;
    if (input) {
      hr = (*client)->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(capture.put()));
    } else {
      hr = (*client)->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(render.put()));
    }
    if (FAILED(hr)) {
      CloseHandle(event);
      return std::unexpected(hr_error("IAudioClient::GetService", hr));
    }
    return std::unique_ptr<AudioStream>(std::make_unique<WasapiStream>(
        std::move(*client), std::move(capture), std::move(render), event, config.channels,
        sample_bytes(config.format), std::move(in), std::move(out), std::move(error)));
  }

  Com<IMMDevice> device_;
  std::string name_;
};

class WasapiHost final : public AudioHost {
 public:
  Result<std::vector<AudioDevicePtr>> input_devices() override { return list(eCapture); }
  Result<std::vector<AudioDevicePtr>> output_devices() override { return list(eRender); }
  AudioDevicePtr default_input_device() override { return default_device(eCapture); }
  AudioDevicePtr default_output_device() override { return default_device(eRender); }

 private:
  Result<std::vector<AudioDevicePtr>> list(EDataFlow flow) {
    auto e = enumerator();
    if (!e) return std::unexpected(e.error());
    Com<IMMDeviceCollection> all;
    HRESULT hr = (*e)->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, all.put());
    if (FAILED(hr)) return std::unexpected(hr_error("EnumAudioEndpoints", hr));
    UINT count = 0;
    all->GetCount(&count);
    std::vector<AudioDevicePtr> out;
    for (UINT i = 0; i < count; ++i) {
      Com<IMMDevice> d;
      if (FAILED(all->Item(i, d.put()))) continue;
      auto name = friendly_name(d.p);
      out.push_back(std::make_shared<WasapiDevice>(std::move(d), std::move(name)));
    }
    return out;
  }

  AudioDevicePtr default_device(EDataFlow flow) {
    auto e = enumerator();
    if (!e) return nullptr;
    Com<IMMDevice> d;
    if (FAILED((*e)->GetDefaultAudioEndpoint(flow, eConsole, d.put()))) return nullptr;
    auto name = friendly_name(d.p);
    return std::make_shared<WasapiDevice>(std::move(d), std::move(name));
  }
};

}  // namespace

AudioHostPtr make_os_audio_host() { return std::make_shared<WasapiHost>(); }

}  // namespace kestrom::platform
