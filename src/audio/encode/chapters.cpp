#include "audio/encode/chapters.h"

#include <taglib/chapterframe.h>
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

namespace kestrova {

namespace {

TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

// "HH:MM:SS.mmm", the time form of chapter comments.
std::string commentTime(uint64_t ms) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned long long>(ms / 60000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60),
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
  for (std::size_t i = 0; i < marks.size(); ++i) {
    std::string number = std::to_string(i + 1);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    const std::string key = "CHAPTER" + number;
    comment.addField(key, commentTime(marks[i].startMs), true);
    comment.addField(key + "NAME", utf8(marks[i].title), true);
  }
}

bool embedMp3(const std::string& path, const std::vector<ChapterMark>& marks, std::string& error) {
  TagLib::MPEG::File file(path.c_str(), false);
  // TagLib takes any bytes for MPEG: an MP3 file has at least one frame.
  if (!file.isValid() || file.firstFrameOffset() < 0) {
    error = "not an MP3 file TagLib can read";
    return false;
  }
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
  tag->removeFrames("CHAP");
  tag->removeFrames("CTOC");
  TagLib::ByteVectorList children;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const TagLib::ByteVector id(("chp" + std::to_string(i + 1)).c_str());
    children.append(id);
    auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
    title->setText(utf8(marks[i].title));
    // Times in milliseconds; no byte offsets (0xFFFFFFFF: not given).
    auto* chapter = new TagLib::ID3v2::ChapterFrame(
        id, static_cast<unsigned>(marks[i].startMs), static_cast<unsigned>(marks[i].endMs),
        0xFFFFFFFFu, 0xFFFFFFFFu);
    chapter->addEmbeddedFrame(title);
    tag->addFrame(chapter);
  }
  if (!marks.empty()) {
    auto* toc = new TagLib::ID3v2::TableOfContentsFrame("toc", children);
    toc->setIsTopLevel(true);
    toc->setIsOrdered(true);
    tag->addFrame(toc);
  }
  // Every tag the file has stays (the encoder's ID3v1 included).
  if (!file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                 TagLib::File::DoNotDuplicate)) {
    error = "the tags could not be written";
    return false;
  }
  return true;
}

template <typename File>
bool embedInComment(File& file, TagLib::Ogg::XiphComment* comment,
                    const std::vector<ChapterMark>& marks, std::string& error) {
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

bool embedChapters(const std::string& path, ChapterContainer container,
                   const std::vector<ChapterMark>& marks, std::string& error) {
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
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(ms) / 1000.0,
                                   std::chars_format::fixed, 6)
                         .ptr;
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
