// Decoding through FFmpeg (libavformat, libavcodec, libswresample): M4A/AAC
// and the files libsndfile refuses, read through the ByteSource seam by a
// custom AVIOContext.
//
// Built as a module of its own (kestrova-ffmpeg.so), loaded by
// ffmpeg_module.cpp the first time a clip needs it: FFmpeg's libraries and
// the hundred and more they pull in cost every start of the program some
// 60 ms and 30 MB otherwise, for the few clips libsndfile cannot read.
//
// The first audio stream is decoded; a file holding video (a stream that
// is not a cover picture) is refused, as is a coding FFmpeg has no decoder
// for (protected tracks among them) and any packet the decoder rejects
// (a damaged file). The decoder drops the priming samples itself (the
// skip-samples side data of the demuxer, from the edit list or the LAME
// header); an MP4 track also ends where its edit list says, so its
// padding is cut to the track's duration.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/compressed/compressed_decoder.h"

namespace kestrova {

namespace {

constexpr int kIoBufferBytes = 65536;
// The largest channel count taken from a header before anything is
// allocated by it; the sink refuses more than two anyway.
constexpr int kMaxChannels = 8;

struct Reader {
  ByteSource* source;
  int64_t pos = 0;
};

int readPacket(void* opaque, uint8_t* buf, int size) {
  auto* r = static_cast<Reader*>(opaque);
  if (size <= 0) return 0;
  const std::size_t got = r->source->readAt(static_cast<uint64_t>(r->pos), buf, static_cast<std::size_t>(size));
  if (got == 0) return AVERROR_EOF;
  r->pos += static_cast<int64_t>(got);
  return static_cast<int>(got);
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<Reader*>(opaque);
  const auto size = static_cast<int64_t>(r->source->size());
  if (whence & AVSEEK_SIZE) return size;
  int64_t to = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      to = offset;
      break;
    case SEEK_CUR:
      to = r->pos + offset;
      break;
    case SEEK_END:
      to = size + offset;
      break;
    default:
      return -1;
  }
  if (to < 0) return -1;
  r->pos = to;
  return to;
}

struct IoDeleter {
  void operator()(AVIOContext* io) const {
    if (!io) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

AudioResult failed(AudioFailure reason, const char* detail = nullptr) {
  return detail ? AudioResult::failure(reason, std::string(detail)) : AudioResult::failure(reason);
}

// What a sink's refusal leaves: its kind (any refusal is a failure).
AudioResult& stopped(AudioResult& status) {
  if (status.ok()) status.kind = AudioFailure::NotASoundFile;
  return status;
}

bool isVideo(const AVStream* st) {
  return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

AudioResult decodeThroughFfmpeg(ByteSource& source, DecodeSink& sink) {
  // FFmpeg's messages would go to the terminal; the failure is ours to tell.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  Reader reader{&source};
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!ioBuffer) return failed(AudioFailure::NoMemory);
  std::unique_ptr<AVIOContext, IoDeleter> io(
      avio_alloc_context(ioBuffer, kIoBufferBytes, 0, &reader, readPacket, nullptr, seekTo));
  if (!io) {
    av_free(ioBuffer);
    return failed(AudioFailure::NoMemory);
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return failed(AudioFailure::NoMemory);
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0)
    return failed(AudioFailure::NotASoundFile, "FFmpeg finds no container it reads");
  std::unique_ptr<AVFormatContext, FormatDeleter> fmt(raw);
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return failed(AudioFailure::NotASoundFile);
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (isVideo(fmt->streams[i])) return failed(AudioFailure::UnsupportedCoding, "the file holds video");
  }
  const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return failed(AudioFailure::NotASoundFile);
  AVStream* st = fmt->streams[index];
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (static_cast<int>(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return failed(AudioFailure::UnsupportedCoding, "no decoder for its coding");
  std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return failed(AudioFailure::NoMemory);
  ctx->pkt_timebase = st->time_base;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return failed(AudioFailure::UnsupportedCoding);
  const int channels = ctx->ch_layout.nb_channels;
  if (channels < 1 || channels > kMaxChannels || ctx->sample_rate < 1) return failed(AudioFailure::NotASoundFile);

  // More than two channels (5.1 and the like) are downmixed to stereo as
  // they are decoded, with swresample's standard matrix (ITU-R BS.775: the
  // centre and the surrounds at -3 dB, the LFE left out, scaled so that
  // the sum cannot clip): the mix takes one or two channels.
  AVChannelLayout inLayout = {};
  if (ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&inLayout, channels);
  } else if (av_channel_layout_copy(&inLayout, &ctx->ch_layout) < 0) {
    return failed(AudioFailure::NoMemory);
  }
  const int outChannels = channels > 2 ? 2 : channels;
  AVChannelLayout outLayout = {};
  if (channels > 2) {
    outLayout = AV_CHANNEL_LAYOUT_STEREO;
  } else if (av_channel_layout_copy(&outLayout, &inLayout) < 0) {
    av_channel_layout_uninit(&inLayout);
    return failed(AudioFailure::NoMemory);
  }

  StreamFormat format;
  format.rate = static_cast<uint32_t>(ctx->sample_rate);
  format.channels = static_cast<uint16_t>(outChannels);
  format.downmixedFrom = channels > 2 ? static_cast<uint16_t>(channels) : 0;
  // An MP4 track's duration is that of its edit list: the frames to keep.
  const bool trimToDuration = std::strstr(fmt->iformat->name, "mp4") != nullptr;
  if (trimToDuration && st->duration > 0 && st->time_base.num > 0) {
    format.declaredFrames =
        static_cast<uint64_t>(av_rescale_q(st->duration, st->time_base, AVRational{1, ctx->sample_rate}));
  }
  AudioResult status;
  if (!sink.start(format, status.kind)) {
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    return stopped(status);
  }

  const AVSampleFormat outFormat = AV_SAMPLE_FMT_S16;
  SwrContext* swrRaw = nullptr;
  const int made = swr_alloc_set_opts2(&swrRaw, &outLayout, outFormat, ctx->sample_rate, &inLayout, ctx->sample_fmt,
                                       ctx->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (made < 0 || !swrRaw) return failed(AudioFailure::NoMemory);
  std::unique_ptr<SwrContext, SwrDeleter> swr(swrRaw);
  if (swr_init(swr.get()) < 0) return failed(AudioFailure::NotASoundFile);

  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!packet || !frame) return failed(AudioFailure::NoMemory);
  std::vector<int16_t> out;
  uint64_t written = 0;
  const uint64_t limit = format.declaredFrames ? format.declaredFrames : UINT64_MAX;

  // Hands every frame the decoder has ready to the sink.
  auto drain = [&]() -> int {
    for (;;) {
      const int r = avcodec_receive_frame(ctx.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      if (frame->ch_layout.nb_channels != channels || frame->sample_rate != ctx->sample_rate) {
        status = failed(AudioFailure::UnsupportedCoding, "the stream changes its rate or channels");
        return AVERROR_INVALIDDATA;
      }
      const int n = frame->nb_samples;
      out.resize(static_cast<std::size_t>(n) * outChannels);
      auto* dst = reinterpret_cast<uint8_t*>(out.data());
      const int conv = swr_convert(swr.get(), &dst, n, const_cast<const uint8_t**>(frame->extended_data), n);
      av_frame_unref(frame.get());
      if (conv < 0) return conv;
      const uint64_t keep = std::min<uint64_t>(static_cast<uint64_t>(conv), limit - written);
      if (keep > 0 && !sink.write(out.data(), static_cast<std::size_t>(keep), status.kind)) {
        stopped(status);
        return AVERROR_EXIT;
      }
      written += keep;
    }
  };

  for (;;) {
    const int r = av_read_frame(fmt.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) return status.ok() ? failed(AudioFailure::Truncated, "FFmpeg stops reading before the end") : status;
    if (packet->stream_index == index) {
      const int sent = avcodec_send_packet(ctx.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) return failed(AudioFailure::Truncated);
      const int d = drain();
      if (d == AVERROR_EXIT) return status;
      if (d < 0) return status.ok() ? failed(AudioFailure::Truncated, "FFmpeg stops reading before the end") : status;
    } else {
      av_packet_unref(packet.get());
    }
  }
  avcodec_send_packet(ctx.get(), nullptr);
  const int d = drain();
  if (d == AVERROR_EXIT) return status;
  if (d < 0) return status.ok() ? failed(AudioFailure::Truncated, "FFmpeg stops reading before the end") : status;
  return AudioResult::success(0);
}

}  // namespace

}  // namespace kestrova

// The module's entry points, looked up by name.
extern "C" __attribute__((visibility("default"))) void kestrova_ffmpeg_decode_result(kestrova::ByteSource* source,
                                                                                     kestrova::DecodeSink* sink,
                                                                                     kestrova::AudioResult* status) {
  *status = kestrova::decodeThroughFfmpeg(*source, *sink);
}

extern "C" __attribute__((visibility("default"))) unsigned kestrova_ffmpeg_version() {
  return avcodec_version() ^ (avformat_version() * 2654435761u);
}
