// Artist, album and title through TagLib. TagLib knows no "main tag" of its
// own, so the tag kind native to each format is chosen here.

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classifier/descriptor_reader.hpp"
#include "classifier/media_readers.hpp"

namespace ordanex {
namespace {

class SilentListener final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void silence_taglib() {
  static std::once_flag once;
  static SilentListener listener;
  std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

// A read-only stream over a file already opened and checked as regular, read
// through the reader (no second open by path, buffered positional reads).
// Its name carries the extension TagLib picks the format by. As TagLib's
// own file stream: a seek past the end is allowed, and a read there gives
// nothing.
class DescriptorStream final : public TagLib::IOStream {
 public:
  DescriptorStream(DescriptorReader& reader, std::string_view extension)
      : reader_(reader), name_("media." + std::string(extension)) {}

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override {
    // A length field of a damaged file must not size the buffer.
    const std::uint64_t left = position_ < reader_.size() ? reader_.size() - position_ : 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
    if (want == 0) return {};
    TagLib::ByteVector block(static_cast<unsigned int>(want));
    const std::size_t got = reader_.read(position_, reinterpret_cast<std::byte*>(block.data()), want);
    position_ += got;
    if (got < want) block.resize(static_cast<unsigned int>(got));
    return block;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position from) override {
    long base = 0;
    if (from == Current) base = static_cast<long>(position_);
    if (from == End) base = static_cast<long>(reader_.size());
    if ((offset < 0 && offset < -base) || (offset > 0 && offset > LONG_MAX - base)) return;
    position_ = static_cast<std::uint64_t>(base + offset);
  }
  void clear() override {}
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(reader_.size()); }
  void truncate(long) override {}

 private:
  DescriptorReader& reader_;
  std::string name_;
  std::uint64_t position_ = 0;
};

struct FoundTags {
  TagLib::Tag* main = nullptr;
  std::vector<TagLib::Tag*> in_file_order;
};

void add_if(std::vector<TagLib::Tag*>& tags, bool present, TagLib::Tag* tag) {
  if (present && tag != nullptr) tags.push_back(tag);
}

// The tags the file carries, in the order they lie in it, and the one of
// the kind native to its format.
FoundTags find_tags(TagLib::File* file) {
  FoundTags found;
  auto& tags = found.in_file_order;
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    add_if(tags, mpeg->hasID3v2Tag(), mpeg->ID3v2Tag());
    add_if(tags, mpeg->hasAPETag(), mpeg->APETag());
    add_if(tags, mpeg->hasID3v1Tag(), mpeg->ID3v1Tag());
    found.main = mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    add_if(tags, flac->hasID3v2Tag(), flac->ID3v2Tag());
    add_if(tags, flac->hasXiphComment(), flac->xiphComment());
    add_if(tags, flac->hasID3v1Tag(), flac->ID3v1Tag());
    found.main = flac->hasXiphComment() ? flac->xiphComment() : nullptr;
  } else if (auto* ogg_flac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
    add_if(tags, ogg_flac->hasXiphComment(), ogg_flac->tag());
    found.main = ogg_flac->hasXiphComment() ? ogg_flac->tag() : nullptr;
  } else if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(file)) {
    // Vorbis, Opus and Speex streams always carry their comment header.
    add_if(tags, true, ogg->tag());
    found.main = ogg->tag();
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    add_if(tags, wav->hasInfoTag(), wav->InfoTag());
    add_if(tags, wav->hasID3v2Tag(), wav->ID3v2Tag());
    found.main = wav->hasInfoTag() ? wav->InfoTag() : nullptr;
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    add_if(tags, aiff->hasID3v2Tag(), aiff->tag());
    found.main = aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    add_if(tags, mp4->hasMP4Tag(), mp4->tag());
    found.main = mp4->hasMP4Tag() ? mp4->tag() : nullptr;
  } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
    add_if(tags, true, asf->tag());
    found.main = asf->tag();
  } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
    add_if(tags, ape->hasAPETag(), ape->APETag());
    add_if(tags, ape->hasID3v1Tag(), ape->ID3v1Tag());
    found.main = ape->hasAPETag() ? ape->APETag() : nullptr;
  } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
    add_if(tags, wavpack->hasAPETag(), wavpack->APETag());
    add_if(tags, wavpack->hasID3v1Tag(), wavpack->ID3v1Tag());
    found.main = wavpack->hasAPETag() ? wavpack->APETag() : nullptr;
  } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) {
    add_if(tags, mpc->hasAPETag(), mpc->APETag());
    add_if(tags, mpc->hasID3v1Tag(), mpc->ID3v1Tag());
    found.main = mpc->hasAPETag() ? mpc->APETag() : nullptr;
  } else if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
    add_if(tags, tta->hasID3v2Tag(), tta->ID3v2Tag());
    add_if(tags, tta->hasID3v1Tag(), tta->ID3v1Tag());
    found.main = tta->hasID3v2Tag() ? tta->ID3v2Tag() : nullptr;
  } else {
    // Formats with one kind of tag.
    add_if(tags, true, file->tag());
    found.main = file->tag();
  }
  return found;
}

// The item's first value when the tag holds it as text; an item that is
// there but empty gives an empty text. Binary and locator items are not
// text. A song by two artists is filed under the first, never under both
// names joined into one that is neither.
std::optional<std::string> item_text(const TagLib::PropertyMap& items, const char* key) {
  auto it = items.find(key);
  if (it == items.end()) return std::nullopt;
  if (it->second.isEmpty()) return std::string();
  return it->second.front().to8Bit(true);
}

// The tag's own items. TagLib's generic Tag::properties() rebuilds them
// from its accessors, which drop empty items, so each kind is asked itself.
TagLib::PropertyMap own_items(const TagLib::Tag& tag) {
  if (auto* id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(&tag)) return id3v2->properties();
  if (auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(&tag)) return xiph->properties();
  if (auto* ape = dynamic_cast<const TagLib::APE::Tag*>(&tag)) return ape->properties();
  if (auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(&tag)) return mp4->properties();
  if (auto* asf = dynamic_cast<const TagLib::ASF::Tag*>(&tag)) return asf->properties();
  if (auto* info = dynamic_cast<const TagLib::RIFF::Info::Tag*>(&tag)) return info->properties();
  if (auto* id3v1 = dynamic_cast<const TagLib::ID3v1::Tag*>(&tag)) return id3v1->properties();
  return tag.properties();
}

MediaMetadata read_items(const TagLib::Tag& tag) {
  const TagLib::PropertyMap items = own_items(tag);
  MediaMetadata meta;
  meta.artist = item_text(items, "ARTIST");
  meta.album = item_text(items, "ALBUM");
  meta.title = item_text(items, "TITLE");
  return meta;
}

}  // namespace

MediaMetadata read_tag_metadata(DescriptorReader& reader, std::string_view extension, bool first_tag_fallback) {
  silence_taglib();
  try {
    DescriptorStream stream(reader, extension);
    TagLib::FileRef ref(&stream, false);
    if (ref.isNull() || !ref.file()->isValid()) return {};
    const FoundTags tags = find_tags(ref.file());
    if (tags.main != nullptr) return read_items(*tags.main);
    if (first_tag_fallback && !tags.in_file_order.empty()) return read_items(*tags.in_file_order.front());
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace ordanex
