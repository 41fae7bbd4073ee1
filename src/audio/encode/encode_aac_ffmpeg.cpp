// AAC in an M4A file through FFmpeg's own AAC encoder and MP4 muxer: the
// encoder's priming samples are marked by an edit list, and the last frame's
// length is the stream's true end, so a player plays exactly the frames
// given (gapless); chapters become the file's chapter track, tags its
// iTunes-style metadata. Built into FFmpeg's module (kestrova-ffmpeg.so).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio/encode/aac_module.h"

namespace kestrova {
namespace {

// Codes interleaved float samples to AAC and muxes the packets into an M4A file, or drops them
// after coding in a trial. write() splits the input into planes in frame_; each full frame goes
// through sendFrame() to the encoder, and drain() passes the finished packets to the optional
// decoder, then to the muxer. The order of calls is open(), decodeBack() if wanted, write() any
// number of times, finish() once, then destruction. The C functions at the end wrap one object as
// an opaque handle and turn its bools into 1 or 0.
class AacCoder {
 public:
  // Also runs on a coder whose open() stopped halfway: FFmpeg's free functions accept members that
  // are still null.
  ~AacCoder() {
    av_frame_free(&decodedFrame_);
    avcodec_free_context(&decoder_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) {
      // Still open only when finish() did not get as far as closing it; avio_closep() nulls the
      // pointer, so it is not closed twice.
      if (format_->pb) avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }

  // On failure the members built so far stay for the destructor. Tag and chapter strings and the
  // cover's bytes are copied, so the request need only live for this call.
  bool open(const AacOpenRequest& r) {
    // Reasons go back to the caller; nothing is printed (the muxer would
    // warn about the temporary file's name, the encoder print its figures).
    av_log_set_level(AV_LOG_QUIET);
    channels_ = r.channels;
    // Looked up by name, since a lookup by codec id could return another AAC encoder built into
    // the library.
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) return fail("FFmpeg has no AAC encoder");
    // Without a path, a trial: the stream is coded (and decoded back), no
    // file is written.
    trial_ = r.path == nullptr;
    if (!trial_ && (avformat_alloc_output_context2(&format_, nullptr, "ipod", r.path) < 0 || !format_))
      return fail("FFmpeg has no M4A muxer");
    codec_ = avcodec_alloc_context3(aac);
    if (!codec_) return fail("no memory");
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = static_cast<int>(r.rate);
    codec_->bit_rate = static_cast<int64_t>(r.bitrateKbps) * 1000;
    av_channel_layout_default(&codec_->ch_layout, static_cast<int>(r.channels));
    codec_->time_base = AVRational{1, static_cast<int>(r.rate)};
    // Has to be set before avcodec_open2(): the decoder configuration then goes to the codec's
    // extradata, where MP4 wants it. A trial has no muxer to ask, so it sets the flag itself.
    if (trial_ || (format_->oformat->flags & AVFMT_GLOBALHEADER)) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int e = avcodec_open2(codec_, aac, nullptr); e < 0) return fail(e);
    // From here on a trial has null format_ and stream_, so drain() and finish() test trial_
    // before they touch either.
    if (trial_) return allocateFrames();
    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_) return fail("no memory");
    stream_->time_base = codec_->time_base;
    // Copied only after the encoder is open, because opening fills in the frame size and
    // extradata.
    if (int e = avcodec_parameters_from_context(stream_->codecpar, codec_); e < 0) return fail(e);
    for (std::size_t i = 0; i < r.tagCount; ++i) av_dict_set(&format_->metadata, r.tags[i].key, r.tags[i].value, 0);
    for (std::size_t i = 0; i < r.chapterCount; ++i) {
      if (!addChapter(static_cast<int64_t>(i), r.chapters[i])) return fail("no memory");
    }
    // The edit list that trims the priming samples and the last frame's
    // padding counts in the movie's time scale: in samples, it is exact.
    av_opt_set_int(format_->priv_data, "movie_timescale", static_cast<int64_t>(r.rate), 0);
    if (r.cover && r.coverBytes > 0 && !addCover(r)) return false;
    // Streams, chapters, tags and the time scale are all in place before the header is written;
    // the cover's packet can only follow it.
    if (int e = avio_open(&format_->pb, r.path, AVIO_FLAG_WRITE); e < 0) return fail(e);
    if (int e = avformat_write_header(format_, nullptr); e < 0) return fail(e);
    if (coverStream_ && !writeCover(r)) return false;
    return allocateFrames();
  }

  // Needs an open encoder, which is what sets frame_size. Format, layout and nb_samples must be on
  // the frame before av_frame_get_buffer(), which sizes the planes from them.
  bool allocateFrames() {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) return fail("no memory");
    frame_->format = codec_->sample_fmt;
    frame_->sample_rate = codec_->sample_rate;
    frame_->nb_samples = codec_->frame_size;
    if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0) return fail("no memory");
    if (int e = av_frame_get_buffer(frame_, 0); e < 0) return fail(e);
    return true;
  }

  // Takes `frames` samples per channel, so `in` holds frames * channels_ floats; blocks need not
  // match the encoder's frame. With a frame size of 1024 and 1000 already filled, 100 new frames
  // give n = 24, which completes and sends a frame, then n = 76, which waits in frame_.
  bool write(const float* in, std::size_t frames) {
    while (frames > 0) {
      const std::size_t room = static_cast<std::size_t>(codec_->frame_size) - filled_;
      const std::size_t n = frames < room ? frames : room;
      // The encoder may still hold a reference to the buffer sent last; this gives the frame a
      // private copy then, so new samples don't overwrite audio not yet coded.
      if (av_frame_make_writable(frame_) < 0) return fail("no memory");
      for (unsigned c = 0; c < channels_; ++c) {
        float* plane = reinterpret_cast<float*>(frame_->data[c]) + filled_;
        for (std::size_t i = 0; i < n; ++i) plane[i] = in[i * channels_ + c];
      }
      in += n * channels_;
      frames -= n;
      filled_ += n;
      if (filled_ == static_cast<std::size_t>(codec_->frame_size) && !sendFrame()) return false;
    }
    return true;
  }

  // Ends the stream in a fixed order: the partly filled frame, the encoder's flush, its remaining
  // packets, the decoder's flush, then the trailer. A flushed encoder takes no more frames, so
  // write() must not follow.
  bool finish() {
    if (filled_ > 0 && !sendFrame()) return false;
    if (int e = avcodec_send_frame(codec_, nullptr); e < 0) return fail(e);
    if (!drain()) return false;
    if (decoder_ && !decode(nullptr)) return false;
    if (trial_) return true;
    if (int e = av_write_trailer(format_); e < 0) return fail(e);
    // Closing flushes the buffered bytes, so a late write error can first show here.
    if (int e = avio_closep(&format_->pb); e < 0) return fail(e);
    return true;
  }

  const char* error() const { return error_.c_str(); }

  // Call it between open() and the first write(): packets drained earlier are not decoded. A
  // second call returns false, and failures here leave error() unchanged.
  bool decodeBack(AacDecodedSink sink, void* user) {
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!aac || decoder_) return false;
    decoder_ = avcodec_alloc_context3(aac);
    decodedFrame_ = av_frame_alloc();
    if (!decoder_ || !decodedFrame_) return false;
    // Serves only to carry the encoder's settings and extradata over to the decoder.
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    const bool copied = parameters && avcodec_parameters_from_context(parameters, codec_) >= 0 &&
                        avcodec_parameters_to_context(decoder_, parameters) >= 0;
    avcodec_parameters_free(&parameters);
    if (!copied) return false;
    // drain() decodes packets before rescaling them, so their timestamps are still in the
    // encoder's time base.
    decoder_->pkt_timebase = codec_->time_base;
    // The priming samples are part of what a file's first frame decodes to:
    // kept, as silence the meter counts.
    decoder_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if (avcodec_open2(decoder_, aac, nullptr) < 0) return false;
    sink_ = sink;
    sinkUser_ = user;
    return true;
  }

 private:
  bool addChapter(int64_t id, const AacChapter& c) {
    // The muxer takes the chapters of the format context as a demuxer
    // would have left them.
    AVChapter* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!chapter) return false;
    // A failed add leaves the array as it was and the chapter ours to free; once added, it is
    // freed with format_.
    if (av_dynarray_add_nofree(&format_->chapters, reinterpret_cast<int*>(&format_->nb_chapters), chapter) < 0) {
      av_free(chapter);
      return false;
    }
    chapter->id = id;
    chapter->time_base = AVRational{1, 1000};
    chapter->start = static_cast<int64_t>(c.startMs);
    chapter->end = static_cast<int64_t>(c.endMs);
    return av_dict_set(&chapter->metadata, "title", c.title ? c.title : "", 0) >= 0;
  }

  // The cover: a stream of one attached picture, which the muxer keeps as
  // the file's "covr" atom.
  bool addCover(const AacOpenRequest& r) {
    coverStream_ = avformat_new_stream(format_, nullptr);
    if (!coverStream_) return fail("no memory");
    coverStream_->disposition = AV_DISPOSITION_ATTACHED_PIC;
    coverStream_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    coverStream_->codecpar->codec_id = r.coverIsPng ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
    coverStream_->codecpar->width = static_cast<int>(r.coverWidth);
    coverStream_->codecpar->height = static_cast<int>(r.coverHeight);
    // The single picture has timestamp 0, so this scale doesn't shift it.
    coverStream_->time_base = AVRational{1, 90000};
    return true;
  }

  bool writeCover(const AacOpenRequest& r) {
    AVPacket* picture = av_packet_alloc();
    if (!picture || av_new_packet(picture, static_cast<int>(r.coverBytes)) < 0) {
      av_packet_free(&picture);
      return fail("no memory");
    }
    std::memcpy(picture->data, r.cover, r.coverBytes);
    picture->stream_index = coverStream_->index;
    picture->flags |= AV_PKT_FLAG_KEY;
    picture->pts = picture->dts = 0;
    // The muxer takes over the packet's data and leaves it blank, so the free below releases only
    // the shell.
    const int e = av_interleaved_write_frame(format_, picture);
    av_packet_free(&picture);
    return e < 0 ? fail(e) : true;
  }

  // Sends the filled_ samples in frame_. Timestamps count samples: 2500 frames at a frame size of
  // 1024 go out at 0, 1024 and 2048, the last with nb_samples = 452. Only the last frame may be
  // short.
  bool sendFrame() {
    frame_->nb_samples = static_cast<int>(filled_);
    frame_->pts = pts_;
    pts_ += static_cast<int64_t>(filled_);
    filled_ = 0;
    if (int e = avcodec_send_frame(codec_, frame_); e < 0) return fail(e);
    // av_frame_make_writable() sizes a replacement buffer by nb_samples, so the full size is put
    // back.
    frame_->nb_samples = codec_->frame_size;
    return drain();
  }

  bool drain() {
    for (;;) {
      const int e = avcodec_receive_packet(codec_, packet_);
      // Neither is an error: the encoder wants more input, or has been flushed and is empty. One
      // frame in need not give one packet out.
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
      if (e < 0) return fail(e);
      // Has to come before the muxer's write, which takes the packet's data away.
      if (decoder_ && !decode(packet_)) return false;
      if (trial_) {
        av_packet_unref(packet_);
        continue;
      }
      // Writing the header may have changed the stream's time base from the one open() asked for.
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      if (int w = av_interleaved_write_frame(format_, packet_); w < 0) return fail(w);
    }
  }

  // Decodes one packet the encoder made (null: the decoder's end) and hands
  // its frames to the sink.
  bool decode(const AVPacket* packet) {
    if (int e = avcodec_send_packet(decoder_, packet); e < 0 && e != AVERROR_EOF) return fail(e);
    for (;;) {
      const int e = avcodec_receive_frame(decoder_, decodedFrame_);
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
      if (e < 0) return fail(e);
      const std::size_t n = static_cast<std::size_t>(decodedFrame_->nb_samples);
      interleaved_.resize(n * channels_);
      for (unsigned c = 0; c < channels_; ++c) {
        // Relies on the decoder giving planar floats with at least channels_ planes.
        const float* plane = reinterpret_cast<const float*>(decodedFrame_->extended_data[c]);
        for (std::size_t i = 0; i < n; ++i) interleaved_[i * channels_ + c] = plane[i];
      }
      // The sink must use or copy the samples during the call; the next decoded frame overwrites
      // the buffer. n counts samples per channel.
      sink_(sinkUser_, interleaved_.data(), n);
      av_frame_unref(decodedFrame_);
    }
  }

  // Returns false like the overload below, so callers can report and leave in one statement.
  bool fail(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return fail(text);
  }
  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  // Both streams belong to format_ and are freed with it.
  AVStream* stream_ = nullptr;
  AVStream* coverStream_ = nullptr;
  bool trial_ = false;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* decodedFrame_ = nullptr;
  AacDecodedSink sink_ = nullptr;
  void* sinkUser_ = nullptr;
  std::vector<float> interleaved_;
  unsigned channels_ = 0;
  // Samples per channel waiting in frame_; below frame_size whenever write() returns true.
  std::size_t filled_ = 0;
  int64_t pts_ = 0;
  std::string error_;
};

// The reason of the last coder that could not be opened (the caller has no
// handle to ask then).
thread_local std::string openError;

}  // namespace
}  // namespace kestrova

using kestrova::AacCoder;

extern "C" __attribute__((visibility("default"))) void* kestrova_ffmpeg_aac_open(const kestrova::AacOpenRequest* r) {
  AacCoder* coder = new (std::nothrow) AacCoder;
  if (!coder) return nullptr;
  if (!coder->open(*r)) {
    // Copied before the delete, since error() points into the coder. The string is per thread, so
    // the reason must be asked for on the thread that called open.
    kestrova::openError = coder->error();
    delete coder;
    return nullptr;
  }
  return coder;
}

extern "C" __attribute__((visibility("default"))) int kestrova_ffmpeg_aac_write(void* coder, const float* in,
                                                                                std::size_t frames) {
  return static_cast<AacCoder*>(coder)->write(in, frames) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int kestrova_ffmpeg_aac_finish(void* coder) {
  return static_cast<AacCoder*>(coder)->finish() ? 1 : 0;
}

// Without a successful finish, this closes the file but writes no trailer.
extern "C" __attribute__((visibility("default"))) void kestrova_ffmpeg_aac_close(void* coder) {
  delete static_cast<AacCoder*>(coder);
}

// A null handle asks for this thread's last open failure. The pointer holds only until the next
// failure is stored or the coder is closed.
extern "C" __attribute__((visibility("default"))) const char* kestrova_ffmpeg_aac_error(void* coder) {
  return coder ? static_cast<AacCoder*>(coder)->error() : kestrova::openError.c_str();
}

extern "C" __attribute__((visibility("default"))) int kestrova_ffmpeg_aac_decode_back(void* coder,
                                                                                      kestrova::AacDecodedSink sink,
                                                                                      void* user) {
  return static_cast<AacCoder*>(coder)->decodeBack(sink, user) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) const char* kestrova_ffmpeg_aac_version() {
  // Static, so the returned pointer stays valid after the call.
  static const std::string version = std::string(LIBAVCODEC_IDENT) + " aac";
  return version.c_str();
}
