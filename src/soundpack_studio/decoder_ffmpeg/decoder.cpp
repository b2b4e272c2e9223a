// Compressed audio through FFmpeg: the bytes are read from memory, the first audio track
// with a codec the studio takes is decoded, converted to float by libswresample, then mixed
// down and resampled with the studio's own linear resampler.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "soundpack_studio/audio.h"

namespace kestrom::studio {

namespace {

struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* r = static_cast<MemoryReader*>(opaque);
  const std::size_t left = r->bytes.size() - r->pos;
  if (left == 0) return AVERROR_EOF;
  const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
  std::memcpy(buf, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(opaque);
  const auto size = static_cast<std::int64_t>(r->bytes.size());
  if (whence == AVSEEK_SIZE) return size;
  std::int64_t to = offset;
  if ((whence & 3) == SEEK_CUR) to = static_cast<std::int64_t>(r->pos) + offset;
  if ((whence & 3) == SEEK_END) to = size + offset;
  if (to < 0 || to > size) return -1;
  r->pos = static_cast<std::size_t>(to);
  return to;
}

std::string av_text(int err) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> buf{};
  av_strerror(err, buf.data(), buf.size());
  return buf.data();
}

bool container_taken(const char* name) {
  const std::string_view n(name ? name : "");
  for (std::string_view ok : {"mp3", "wav", "ogg", "flac", "matroska", "webm", "mov", "mp4", "m4a"})
    if (n.find(ok) != std::string_view::npos) return true;
  return false;
}

bool codec_taken(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32LE:
      return true;
    default:
      return false;
  }
}

struct FormatDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct IoDeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

class FfmpegDecoder final : public AudioDecoder {
 public:
  Result<std::vector<float>> decode(std::span<const std::uint8_t> bytes, std::string_view ext_hint,
                                    std::uint32_t max_seconds, UiLanguage language) override {
    av_log_set_level(AV_LOG_QUIET);
    MemoryReader reader{bytes, 0};
    constexpr int kBuf = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuf));
    if (!buffer) return fail("Audio codec error: out of memory");
    std::unique_ptr<AVIOContext, IoDeleter> io(avio_alloc_context(buffer, kBuf, 0, &reader, read_packet, nullptr, seek));
    if (!io) {
      av_free(buffer);
      return fail("Audio codec error: out of memory");
    }
    AVFormatContext* raw = avformat_alloc_context();
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    const std::string hint(ext_hint);
    const AVInputFormat* hinted = nullptr;
    if (!hint.empty()) {
      // The hint helps only where probing is unsure; a wrong hint must not spoil a good file.
      AVProbeData probe{nullptr, const_cast<unsigned char*>(bytes.data()),
                        static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), nullptr};
      std::vector<unsigned char> padded(bytes.begin(), bytes.begin() + probe.buf_size);
      padded.resize(padded.size() + AVPROBE_PADDING_SIZE, 0);
      probe.buf = padded.data();
      const std::string fake = "x." + hint;
      probe.filename = fake.c_str();
      hinted = av_probe_input_format(&probe, 1);
    }
    if (avformat_open_input(&raw, nullptr, hinted, nullptr) < 0) return fail(unsupported_format_text(language));
    std::unique_ptr<AVFormatContext, FormatDeleter> fmt(raw);
    if (!container_taken(fmt->iformat->name)) return fail(unsupported_format_text(language));
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return fail(unsupported_format_text(language));

    int index = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      const AVCodecParameters* par = fmt->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO && codec_taken(par->codec_id) && avcodec_find_decoder(par->codec_id)) {
        index = static_cast<int>(i);
        break;
      }
    }
    if (index < 0) return fail("No audio track found");
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    const bool opus = par->codec_id == AV_CODEC_ID_OPUS;
    const std::string prefix = opus ? "Opus decoder error: " : "Audio codec error: ";
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
    if (!ctx) return fail(prefix + "out of memory");
    if (int e = avcodec_parameters_to_context(ctx.get(), par); e < 0) return fail(prefix + av_text(e));
    if (int e = avcodec_open2(ctx.get(), codec, nullptr); e < 0) return fail(prefix + av_text(e));

    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<SwrContext, SwrDeleter> swr;
    std::vector<float> interleaved;
    int channels = 0;
    int rate = 0;
    std::size_t frames_cap = 0;
    std::size_t frames_got = 0;

    auto drain = [&]() -> Status {
      while (true) {
        const int r = avcodec_receive_frame(ctx.get(), frame.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
        if (r < 0) return fail(prefix + av_text(r));
        if (!swr) {
          channels = std::max(1, frame->ch_layout.nb_channels);
          if (opus) channels = std::min(channels, 2);
          rate = frame->sample_rate > 0 ? frame->sample_rate : 44100;
          AVChannelLayout out_layout;
          av_channel_layout_default(&out_layout, channels);
          SwrContext* s = nullptr;
          if (swr_alloc_set_opts2(&s, &out_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
              swr_init(s) < 0) {
            swr_free(&s);
            return fail(prefix + "unsupported sample format");
          }
          swr.reset(s);
          // Decoding stops a little past the cap; the cut below is exact.
          frames_cap = static_cast<std::size_t>(max_seconds) * static_cast<std::size_t>(rate) +
                       static_cast<std::size_t>(rate) * 2;
        }
        const std::size_t at = interleaved.size();
        interleaved.resize(at + static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(channels));
        auto* out = reinterpret_cast<std::uint8_t*>(interleaved.data() + at);
        const int got = swr_convert(swr.get(), &out, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        if (got < 0) return fail(prefix + av_text(got));
        interleaved.resize(at + static_cast<std::size_t>(got) * static_cast<std::size_t>(channels));
        frames_got += static_cast<std::size_t>(got);
        av_frame_unref(frame.get());
      }
    };

    while (frames_cap == 0 || frames_got < frames_cap) {
      const int r = av_read_frame(fmt.get(), pkt.get());
      if (r < 0) break;
      if (pkt->stream_index == index) {
        const int s = avcodec_send_packet(ctx.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (s < 0 && s != AVERROR(EAGAIN)) return fail(prefix + av_text(s));
        if (auto d = drain(); !d) return std::unexpected(d.error());
      } else {
        av_packet_unref(pkt.get());
      }
    }
    avcodec_send_packet(ctx.get(), nullptr);
    if (auto d = drain(); !d) return std::unexpected(d.error());

    return studio_finish_decode(interleaved, static_cast<std::size_t>(channels), static_cast<std::uint32_t>(rate),
                                max_seconds, language);
  }
};

}  // namespace

bool studio_decodes_compressed_audio() { return true; }

AudioDecoder& system_audio_decoder() {
  static FfmpegDecoder decoder;
  return decoder;
}

}  // namespace kestrom::studio
