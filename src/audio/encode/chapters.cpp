#include "audio/encode/chapters.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <charconv>
#include <cstdio>

#include "base/atomic_file.h"
#include "base/utf8.h"

namespace kestrova {

namespace {

// A title as TagLib takes it: UTF-8, each stray byte of a name that is not
// (a Latin-1 file name) made U+FFFD, as TagLib would drop the whole title.
TagLib::String utf8(const std::string& text) { return TagLib::String(repairUtf8(text), TagLib::String::UTF8); }

// "HH:MM:SS.mmm", the time form of chapter comments.
std::string commentTime(uint64_t ms) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned long long>(ms / 60000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return buf;
}

// Whether a comment's key is one of a chapter: CHAPTER + digits, and NAME
// or URL after them.
bool isChapterKey(const TagLib::String& key) {
  const std::string k = key.upper().to8Bit(true);
  if (k.rfind("CHAPTER", 0) != 0) return false;
  std::size_t i = 7;
  while (i < k.size() && k[i] >= '0' && k[i] <= '9') ++i;
  if (i == 7) return false;
  const std::string rest = k.substr(i);
  return rest.empty() || rest == "NAME" || rest == "URL";
}

void putCommentChapters(TagLib::Ogg::XiphComment& comment, const std::vector<ChapterMark>& marks) {
  std::vector<TagLib::String> old;
  for (const auto& field : comment.fieldListMap())
    if (isChapterKey(field.first)) old.push_back(field.first);
  for (const TagLib::String& key : old) comment.removeFields(key);
  for (const auto& [key, value] : chapterComments(marks)) comment.addField(key, utf8(value), true);
}

// Replaces the chapters of an ID3v2 tag: one CHAP frame a mark, under one
// top table of contents; past kMaxTocEntries marks, the top table holds
// tables of at most that many each (an entry count is one byte).
bool putMp3Chapters(TagLib::ID3v2::Tag& tag, const std::vector<ChapterMark>& marks, std::string& error) {
  if (marks.size() > kMaxMp3Chapters) {
    error = "more than " + std::to_string(kMaxMp3Chapters) + " chapters";
    return false;
  }
  tag.removeFrames("CHAP");
  tag.removeFrames("CTOC");
  std::vector<TagLib::ByteVectorList> tables(1);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const TagLib::ByteVector id(("chp" + std::to_string(i + 1)).c_str());
    if (tables.back().size() == kMaxTocEntries) tables.emplace_back();
    tables.back().append(id);
    auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
    title->setText(utf8(marks[i].title));
    // Times in milliseconds; no byte offsets (0xFFFFFFFF: not given).
    auto* chapter = new TagLib::ID3v2::ChapterFrame(id, static_cast<unsigned>(marks[i].startMs),
                                                    static_cast<unsigned>(marks[i].endMs), 0xFFFFFFFFu, 0xFFFFFFFFu);
    chapter->addEmbeddedFrame(title);
    tag.addFrame(chapter);
  }
  if (marks.empty()) return true;
  if (tables.size() == 1) {
    auto* toc = new TagLib::ID3v2::TableOfContentsFrame("toc", tables[0]);
    toc->setIsTopLevel(true);
    toc->setIsOrdered(true);
    tag.addFrame(toc);
    return true;
  }
  TagLib::ByteVectorList children;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const TagLib::ByteVector id(("toc" + std::to_string(t + 1)).c_str());
    children.append(id);
    auto* part = new TagLib::ID3v2::TableOfContentsFrame(id, tables[t]);
    part->setIsTopLevel(false);
    part->setIsOrdered(true);
    tag.addFrame(part);
  }
  auto* top = new TagLib::ID3v2::TableOfContentsFrame("toc", children);
  top->setIsTopLevel(true);
  top->setIsOrdered(true);
  tag.addFrame(top);
  return true;
}

// An ID3v2 tag read from its bytes (TagLib reads tags from files only).
class TagOfBytes : public TagLib::ID3v2::Tag {
 public:
  explicit TagOfBytes(const std::string& bytes) {
    if (bytes.size() < TagLib::ID3v2::Header::size()) return;
    const TagLib::ByteVector all(bytes.data(), static_cast<unsigned>(bytes.size()));
    header()->setData(all.mid(0, TagLib::ID3v2::Header::size()));
    const unsigned body = header()->tagSize();
    if (body > 0 && TagLib::ID3v2::Header::size() + body <= all.size())
      parse(all.mid(TagLib::ID3v2::Header::size(), body));
  }
};

bool embedMp3(const std::string& path, const std::vector<ChapterMark>& marks, std::string& error) {
  TagLib::MPEG::File file(path.c_str(), false);
  // TagLib takes any bytes for MPEG: an MP3 file has at least one frame.
  if (!file.isValid() || file.firstFrameOffset() < 0) {
    error = "not an MP3 file TagLib can read";
    return false;
  }
  if (!putMp3Chapters(*file.ID3v2Tag(true), marks, error)) return false;
  // Every tag the file has stays (the encoder's ID3v1 included).
  if (!file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                 TagLib::File::DoNotDuplicate)) {
    error = "the tags could not be written";
    return false;
  }
  return true;
}

template <typename File>
bool embedInComment(File& file, TagLib::Ogg::XiphComment* comment, const std::vector<ChapterMark>& marks,
                    std::string& error) {
  if (!file.isValid() || !comment) {
    error = "not a file TagLib can read";
    return false;
  }
  putCommentChapters(*comment, marks);
  if (!file.save()) {
    error = "the tags could not be written";
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> chapterComments(const std::vector<ChapterMark>& marks) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(2 * marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    std::string number = std::to_string(i + 1);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    const std::string key = "CHAPTER" + number;
    out.emplace_back(key, commentTime(marks[i].startMs));
    out.emplace_back(key + "NAME", repairUtf8(marks[i].title));
  }
  return out;
}

std::string id3v2Tag(const std::string& tag, const Id3Episode& episode, const std::vector<ChapterMark>& marks, bool v24,
                     std::string& error) {
  TagOfBytes parsed(tag);
  if (!episode.title.empty()) parsed.setTitle(utf8(episode.title));
  if (!episode.artist.empty()) parsed.setArtist(utf8(episode.artist));
  if (!episode.album.empty()) parsed.setAlbum(utf8(episode.album));
  if (!episode.genre.empty()) parsed.setGenre(utf8(episode.genre));
  const auto text = [&parsed](const char* id, const std::string& value) {
    if (value.empty()) return;
    parsed.removeFrames(id);
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(utf8(value));
    parsed.addFrame(frame);
  };
  // A date as given ("2027-01-04" or "2027"); ID3v2.3's TYER takes the year.
  text("TDRC", episode.date);
  text("TRCK", episode.track);
  if (!episode.comment.empty()) {
    // The comment players show is the one without a description: the
    // episode's takes the place of the encoder's name there (the encoder
    // stays named in TSSE).
    parsed.setComment(utf8(episode.comment));
  }
  if (episode.cover && !episode.cover->empty()) {
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setTextEncoding(TagLib::String::UTF8);
    picture->setMimeType(episode.cover->mime);
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(
        TagLib::ByteVector(episode.cover->bytes.data(), static_cast<unsigned>(episode.cover->bytes.size())));
    parsed.addFrame(picture);
  }
  if (!marks.empty() && !putMp3Chapters(parsed, marks, error)) return std::string();
  const TagLib::ByteVector out = parsed.render(v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
  return std::string(out.data(), out.size());
}

bool embedChapters(const std::string& path, ChapterContainer container, const std::vector<ChapterMark>& marks,
                   std::string& error) {
  if (container == ChapterContainer::Mp3) return embedMp3(path, marks, error);
  if (marks.size() > kMaxCommentChapters) {
    error = "more than " + std::to_string(kMaxCommentChapters) + " chapters";
    return false;
  }
  if (container == ChapterContainer::OggOpus) {
    TagLib::Ogg::Opus::File file(path.c_str(), false);
    return embedInComment(file, file.isValid() ? file.tag() : nullptr, marks, error);
  }
  TagLib::FLAC::File file(path.c_str(), false);
  return embedInComment(file, file.isValid() ? file.xiphComment(true) : nullptr, marks, error);
}

std::string labelsText(const std::vector<ChapterMark>& marks) {
  std::string out;
  const auto seconds = [&](uint64_t ms) {
    char buf[32];
    const auto end =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(ms) / 1000.0, std::chars_format::fixed, 6).ptr;
    out.append(buf, end);
  };
  for (const ChapterMark& mark : marks) {
    seconds(mark.startMs);
    out += '\t';
    seconds(mark.endMs);
    out += '\t';
    for (char c : mark.title) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
  }
  return out;
}

std::string labelsPathFor(const std::string& soundtrackPath) { return soundtrackPath + ".txt"; }

bool writeLabelsFile(const std::string& path, const std::vector<ChapterMark>& marks) {
  return writeFileAtomically(path, labelsText(marks));
}

}  // namespace kestrova
