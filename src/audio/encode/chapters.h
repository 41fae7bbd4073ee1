// Chapter marks of a soundtrack: a labels file beside it, and the marks
// embedded in the file where its format carries them (through TagLib): ID3v2
// CHAP frames under a table of contents (CTOC) in MP3, CHAPTERnnn / CHAPTERnnnNAME comments in
// Ogg Opus and FLAC.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/encode/cover_art.h"

namespace kestrova {

// One chapter: [startMs, endMs) of the soundtrack, named.
struct ChapterMark {
  uint64_t startMs = 0;
  uint64_t endMs = 0;
  std::string title;  // UTF-8
};

// The formats that carry chapters.
enum class ChapterContainer { Mp3, OggOpus, Flac };

// Chapter comments are numbered with three digits, from 001.
inline constexpr std::size_t kMaxCommentChapters = 999;

// An MP3's table of contents lists at most this many entries (a one-byte
// count): past it, the top table lists tables of at most this many
// chapters each, which bounds an MP3's chapters at its square.
inline constexpr std::size_t kMaxTocEntries = 255;
inline constexpr std::size_t kMaxMp3Chapters = kMaxTocEntries * kMaxTocEntries;

// The comments that carry `marks` in Ogg Opus and FLAC, in order:
// CHAPTERnnn = "HH:MM:SS.mmm", CHAPTERnnnNAME = the title.
std::vector<std::pair<std::string, std::string>> chapterComments(const std::vector<ChapterMark>& marks);

// The episode's tags an ID3v2 tag adds to the encoder's own (title and
// comment): TPE1, TALB, TCON, TDRC (TYER in ID3v2.3), TRCK, COMM, APIC.
struct Id3Episode {
  std::string title;  // over the encoder's own (which takes Latin-1 only)
  std::string artist, album, genre, date, track, comment;
  const CoverArt* cover = nullptr;  // none: no picture
  bool empty() const {
    return title.empty() && artist.empty() && album.empty() && genre.empty() && date.empty() && track.empty() &&
           comment.empty() && (!cover || cover->empty());
  }
};

// The ID3v2 tag `tag` (a whole tag as an encoder made it, header included;
// empty for none) with `episode`'s tags and `marks` as CHAP frames under a
// table of contents, rendered as ID3v2.3 (every player reads its chapters,
// long titles included), or ID3v2.4 with `v24`. Empty, with `error` set,
// past kMaxMp3Chapters.
std::string id3v2Tag(const std::string& tag, const Id3Episode& episode, const std::vector<ChapterMark>& marks, bool v24,
                     std::string& error);

// Puts `marks` into the file at `path`, in place: the chapters it had
// before are replaced, its other tags kept. Meant for the temporary file of
// a soundtrack before it takes its name, so the replacement stays atomic.
// False with `error` set when the file cannot be read or written as that
// format, or (Opus, FLAC) when there are more than kMaxCommentChapters.
bool embedChapters(const std::string& path, ChapterContainer container, const std::vector<ChapterMark>& marks,
                   std::string& error);

// The labels file's text: "start<TAB>end<TAB>title" a line, times in
// seconds with six decimals and a point whatever the locale, as audio
// editors import labels. Tabs and line ends in a title become spaces.
std::string labelsText(const std::vector<ChapterMark>& marks);

// The labels file of a soundtrack: its whole file name followed by ".txt"
// ("bande.mp3" -> "bande.mp3.txt"), so that the soundtracks of one name in
// two formats never share one labels file.
std::string labelsPathFor(const std::string& soundtrackPath);

// Writes the labels file atomically; false (an earlier file intact) on
// failure.
bool writeLabelsFile(const std::string& path, const std::vector<ChapterMark>& marks);

}  // namespace kestrova
