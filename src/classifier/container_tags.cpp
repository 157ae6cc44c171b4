// Title, artist and album of films in containers TagLib has no reader for,
// through libavformat. It reads the descriptor already opened and checked
// as a regular file, through our own I/O callbacks: it never opens a path,
// a URL or a second file, probes a bounded amount, and prints nothing.

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "classifier/media_readers.hpp"
#include "fs/file_system.hpp"

namespace ordanex {
namespace {

// The demuxers asked for: Matroska and WebM, QuickTime and MP4, AVI, FLV
// and Ogg. A file of any other format is refused.
constexpr char kFormats[] = "matroska,mov,avi,flv,ogg";
// Bytes the format probe may look at, and the I/O buffer.
constexpr std::int64_t kProbeBytes = 1 << 20;
constexpr int kBufferBytes = 64 * 1024;
// FLV gives its tags with its first packets, not in a header.
constexpr int kPacketsForTags = 8;

void mute_libav() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct Source {
  int fd;
  std::int64_t size;
  std::int64_t position = 0;
};

int read_source(void* opaque, std::uint8_t* buffer, int size) {
  auto* source = static_cast<Source*>(opaque);
  if (size <= 0) return 0;
  auto bytes = std::as_writable_bytes(std::span(buffer, static_cast<std::size_t>(size)));
  auto read = real_file_system().pread(source->fd, bytes, static_cast<off_t>(source->position));
  if (!read) return AVERROR(read.error());
  if (*read == 0) return AVERROR_EOF;
  source->position += static_cast<std::int64_t>(*read);
  return static_cast<int>(*read);
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto* source = static_cast<Source*>(opaque);
  if (whence & AVSEEK_SIZE) return source->size;
  std::int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = source->position; break;
    case SEEK_END: base = source->size; break;
    default: return AVERROR(EINVAL);
  }
  if ((offset < 0 && offset < -base) || (offset > 0 && offset > INT64_MAX - base)) return AVERROR(EINVAL);
  source->position = base + offset;
  return source->position;
}

// A demuxer that asks for another file (an external reference) is refused.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct IoDeleter {
  void operator()(AVIOContext* io) const {
    if (io == nullptr) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct InputDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

std::optional<std::string> entry(const AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* found = av_dict_get(tags, key, nullptr, 0);
  if (found == nullptr || found->value == nullptr) return std::nullopt;
  return std::string(found->value);
}

MediaMetadata read_entries(const AVDictionary* tags) {
  MediaMetadata meta;
  meta.artist = entry(tags, "artist");
  meta.album = entry(tags, "album");
  meta.title = entry(tags, "title");
  return meta;
}

bool has_text(const MediaMetadata& meta) { return meta.artist || meta.album || meta.title; }

}  // namespace

MediaMetadata read_container_tags(const ReadOnlyFile& file) {
  mute_libav();
  Source source{.fd = file.fd.get(), .size = static_cast<std::int64_t>(file.info.st_size)};

  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) return {};
  std::unique_ptr<AVIOContext, IoDeleter> io(
      avio_alloc_context(buffer, kBufferBytes, 0, &source, read_source, nullptr, seek_source));
  if (!io) {
    av_free(buffer);
    return {};
  }

  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) return {};
  context->pb = io.get();
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->probesize = kProbeBytes;
  context->format_probesize = static_cast<int>(kProbeBytes);
  context->format_whitelist = av_strdup(kFormats);
  context->io_open = refuse_open;
  if (context->format_whitelist == nullptr) {
    avformat_free_context(context);
    return {};
  }
  // On failure the context is freed here; the I/O context stays ours.
  if (avformat_open_input(&context, nullptr, nullptr, nullptr) < 0) return {};
  std::unique_ptr<AVFormatContext, InputDeleter> input(context);

  MediaMetadata meta = read_entries(input->metadata);
  if (!has_text(meta)) {
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    for (int i = 0; packet && i < kPacketsForTags && !has_text(meta); ++i) {
      if (av_read_frame(input.get(), packet.get()) < 0) break;
      av_packet_unref(packet.get());
      meta = read_entries(input->metadata);
    }
  }
  // Ogg keeps each stream's comments with the stream: the first one that
  // has any is the film's tag.
  if (!has_text(meta) && std::strcmp(input->iformat->name, "ogg") == 0) {
    for (unsigned i = 0; i < input->nb_streams && !has_text(meta); ++i) {
      meta = read_entries(input->streams[i]->metadata);
    }
  }
  return meta;
}

}  // namespace ordanex
