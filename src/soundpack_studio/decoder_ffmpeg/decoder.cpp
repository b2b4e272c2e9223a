// Compressed audio through FFmpeg: the bytes are read from memory, the first audio track
// with a codec the studio takes is decoded frame by frame, converted to float by
// libswresample, and mixed down and resampled to 24 kHz as it goes. Only the studio's own
// containers are opened, and a demuxer may open nothing else: a playlist or manifest inside a
// file never reaches the network or another file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "soundpack_studio/audio/audio.h"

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

// The demuxers of the containers the studio takes (FFmpeg's names; "matroska" is also WebM's
// and "mov" also MP4's and M4A's).
constexpr const char* kDemuxers = "mp3,wav,ogg,flac,matroska,mov";

bool container_taken(const AVInputFormat* format) {
  return format && av_match_list(format->name, kDemuxers, ',') > 0;
}

// Demuxers that name further resources (playlists, manifests, references) ask this to open
// them: nothing named inside a file is ever opened.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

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
struct DictDeleter {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// Frames to interleaved float at their own rate. Rebuilt whenever a frame's layout, rate or
// sample format differs from the one it was made for (chained Ogg streams, joined MP3s).
class FloatConverter {
 public:
  // The converted samples of `frame` and their channel count; none when it cannot be converted.
  std::optional<std::size_t> convert(const AVFrame& frame, bool stereo_at_most, std::vector<float>& out) {
    const int in_channels = frame.ch_layout.nb_channels;
    if (frame.nb_samples <= 0 || in_channels <= 0 || frame.format < 0) return std::nullopt;
    if (!swr_ || frame.sample_rate != rate_ || frame.format != format_ ||
        av_channel_layout_compare(&frame.ch_layout, &layout_) != 0) {
      if (!rebuild(frame, stereo_at_most)) return std::nullopt;
    }
    const int room = swr_get_out_samples(swr_.get(), frame.nb_samples);
    if (room <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(out_channels_));
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    const int got = swr_convert(swr_.get(), &dst, room, const_cast<const std::uint8_t**>(frame.extended_data),
                                frame.nb_samples);
    if (got < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(out_channels_));
    return static_cast<std::size_t>(out_channels_);
  }
  ~FloatConverter() { av_channel_layout_uninit(&layout_); }

 private:
  bool rebuild(const AVFrame& frame, bool stereo_at_most) {
    swr_.reset();
    av_channel_layout_uninit(&layout_);
    AVChannelLayout out_layout{};
    if (stereo_at_most && frame.ch_layout.nb_channels > 2) {
      av_channel_layout_default(&out_layout, 2);
    } else if (av_channel_layout_copy(&out_layout, &frame.ch_layout) < 0) {
      return false;
    }
    // The same rate in and out: only the sample format (and a wide Opus layout) changes.
    const int rate = frame.sample_rate > 0 ? frame.sample_rate : 44100;
    SwrContext* s = nullptr;
    const bool ok = swr_alloc_set_opts2(&s, &out_layout, AV_SAMPLE_FMT_FLT, rate, const_cast<AVChannelLayout*>(&frame.ch_layout),
                                        static_cast<AVSampleFormat>(frame.format), rate, 0, nullptr) >= 0 &&
                    swr_init(s) >= 0;
    out_channels_ = out_layout.nb_channels;
    av_channel_layout_uninit(&out_layout);
    if (!ok) {
      swr_free(&s);
      return false;
    }
    swr_.reset(s);
    rate_ = frame.sample_rate;
    format_ = frame.format;
    if (av_channel_layout_copy(&layout_, &frame.ch_layout) < 0) {
      swr_.reset();
      return false;
    }
    return true;
  }

  std::unique_ptr<SwrContext, SwrDeleter> swr_;
  AVChannelLayout layout_{};
  int rate_ = 0;
  int format_ = -1;
  int out_channels_ = 0;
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
    if (!raw) return fail("Audio codec error: out of memory");
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = refuse_nested_open;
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
      if (!container_taken(hinted)) hinted = nullptr;
    }
    AVDictionary* raw_options = nullptr;
    av_dict_set(&raw_options, "protocol_whitelist", "file", 0);
    av_dict_set(&raw_options, "format_whitelist", kDemuxers, 0);
    const int opened = avformat_open_input(&raw, nullptr, hinted, &raw_options);
    std::unique_ptr<AVDictionary, DictDeleter> options(raw_options);
    if (opened < 0) return fail(unsupported_format_text(language));  // frees the context itself
    std::unique_ptr<AVFormatContext, FormatDeleter> fmt(raw);
    if (!container_taken(fmt->iformat)) return fail(unsupported_format_text(language));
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
    if (!pkt || !frame) return fail(prefix + "out of memory");
    FloatConverter converter;
    std::vector<float> chunk;
    MonoStream mono(studio_sample_cap(max_seconds));
    // A damaged packet or frame is skipped, as FFmpeg's own tool does; the file fails only
    // when nothing at all decodes.
    std::optional<std::string> last_error;
    bool decoded = false;

    auto drain = [&] {
      while (!mono.full()) {
        const int r = avcodec_receive_frame(ctx.get(), frame.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) {
          last_error = av_text(r);
          return;
        }
        if (auto channels = converter.convert(*frame, opus, chunk)) {
          decoded = true;
          const int rate = frame->sample_rate > 0 ? frame->sample_rate : 44100;
          mono.push(chunk, *channels, static_cast<std::uint32_t>(rate));
        } else {
          last_error = "unsupported sample format";
        }
        av_frame_unref(frame.get());
      }
    };

    while (!mono.full()) {
      if (av_read_frame(fmt.get(), pkt.get()) < 0) break;
      if (pkt->stream_index == index) {
        int s = avcodec_send_packet(ctx.get(), pkt.get());
        if (s == AVERROR(EAGAIN)) {  // frames are waiting: take them, then the packet
          drain();
          s = avcodec_send_packet(ctx.get(), pkt.get());
        }
        if (s < 0 && s != AVERROR(EAGAIN)) last_error = av_text(s);
        av_packet_unref(pkt.get());
        drain();
      } else {
        av_packet_unref(pkt.get());
      }
    }
    if (!mono.full()) {
      avcodec_send_packet(ctx.get(), nullptr);
      drain();
    }
    if (!decoded && last_error) return fail(prefix + *last_error);
    return studio_audible(mono.finish(), language);
  }
};

}  // namespace

bool studio_decodes_compressed_audio() { return true; }

AudioDecoder& system_audio_decoder() {
  static FfmpegDecoder decoder;
  return decoder;
}

}  // namespace kestrom::studio
