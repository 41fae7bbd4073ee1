// The application's string table.
#pragma once

#include <initializer_list>
#include <string>

namespace kestrova {

enum StringId : int {
  IDS_ABOUTBOX = 101,
  IDS_SELECT_COMMENT = 102,
  IDS_COMMENT_TOO_SHORT = 103,
  IDS_FILTER_COMMENTS = 104,
  IDS_FILTER_MUSIC = 105,
  IDS_NAME_SEQUENCE = 106,
  IDS_SEQUENCE_EXISTS = 107,
  IDS_SELECT_SEQUENCE = 108,
  IDS_NO_SEQUENCE = 109,
  IDS_MUSIC_TOO_SHORT = 110,
  IDS_MUTE_NEEDS_DURATION = 111,
  IDS_MUTE = 112,
  IDS_NO_MEMORY = 113,
  IDS_PLAY_CLIP_CAPTION = 114,
  IDS_NAME_SOUNDTRACK = 115,
  IDS_CLIP_UNREADABLE = 116,
  IDS_SOUNDTRACK_NOT_WRITTEN = 117,
  IDS_COMMENT_NO_DURATION = 118,
  IDS_SOUNDTRACK_REPLACES_CLIP = 119,
  // The timeline picture.
  IDS_TIMELINE_TOTAL = 150,
  IDS_TIMELINE_MUSIC_RUNS_OUT = 151,
  IDS_CHAPTERS_NOT_WRITTEN = 152,
  // The delivery settings in the window.
  IDS_DELIVERY_SUMMARY = 153,
  IDS_DELIVERY_CHANGE = 154,
  IDS_DELIVERY_CAPTION = 155,
  IDS_DELIVERY_INVALID = 156,
  IDS_DELIVERY_NOT_A_NUMBER = 157,
  IDS_STATUS_DELIVERED = 158,
  IDS_STATUS_BUILT_MEASURED = 159,
  IDS_DELIVERY_PRESET = 160,
  IDS_DELIVERY_FORMAT = 161,
  IDS_DELIVERY_RATE = 162,
  IDS_DELIVERY_CHANNELS = 163,
  IDS_DELIVERY_BITRATE = 164,
  IDS_DELIVERY_LOUDNESS = 165,
  IDS_DELIVERY_CEILING = 166,
  IDS_DELIVERY_LEVEL_CLIPS = 167,
  IDS_DELIVERY_CHAPTERS = 168,
  IDS_DELIVERY_FOLDER = 169,
  IDS_CHAPTERS_NONE = 170,
  IDS_CHAPTERS_MERGED = 171,
  IDS_CHAPTERS_LEFT_OUT = 172,
  IDS_TOO_MANY_CHAPTERS = 173,
  // The limits, and what a clip's name is when it is not a file.
  IDS_CLIP_TOO_LARGE = 174,
  IDS_CLIP_NO_MEMORY = 175,
  IDS_SOUNDTRACK_TOO_LONG = 176,
  IDS_REASON_FOLDER = 177,
  IDS_REASON_PIPE = 178,
  IDS_REASON_DEVICE = 179,
  // A soundtrack made whose record (SOUNDTRACKS) could not be written.
  IDS_SOUNDTRACK_NOT_RECORDED = 180,
  // The episode's cover image cannot be used: its path, then why.
  IDS_COVER_REFUSED = 240,
  // Listening to the plan live, and the plan picture.
  IDS_LIVE_LISTEN = 250,
  IDS_LIVE_FAILED = 251,
  IDS_LIVE_NO_SOUND = 252,
  IDS_LIVE_PLAYING = 253,
  IDS_PLAN_TOOLTIP = 254,
  IDS_PLAN_SAVE = 255,
  IDS_PLAN_SAVE_FAILED = 256,
  IDS_PLAN_FILTER = 257,
  IDS_PLAN_SAVED = 258,
  // The chapter titles of the window, the episode's tags in the delivery
  // dialog, and the destination's rules after a delivery build.
  IDS_CHAPTER_TITLE = 260,
  IDS_DELIVERY_TAGS = 261,  // the tag fields' labels, "|" between them
  IDS_DELIVERY_COVER = 262,
  IDS_DELIVERY_COVER_FILTER = 263,
  IDS_DELIVERY_ROOM_TONE = 264,  // head, tail, and their bounds, "|" between them
  IDS_DELIVERY_SPLIT = 265,
  IDS_COMPLIANCE_PASS = 266,
  IDS_COMPLIANCE_FAIL = 267,
  IDS_COMPLIANCE_WORDS = 268,  // "english=français" pairs, "|" between them
  IDS_CHAPTER_TITLES_UNREADABLE = 269,
  IDS_LIVE_PLAYING_BUILT = 270,
  IDS_LIVE_PLAYING_ESTIMATED = 271,
  IDS_QUIT_UNSAVED = 120,
  IDS_REPLACE_FOREIGN_WAV = 121,
  IDS_NAME_HAS_SEPARATOR = 122,
  IDS_STATUS_BUILT = 123,
  IDS_STATUS_SAVED = 124,
  IDS_STATUS_RECALLED = 125,
  IDS_FILTER_SOUNDTRACKS = 126,
  // The reasons named in message 116, after the clip's name.
  IDS_REASON_NOT_FOUND = 140,
  IDS_REASON_NOT_READABLE = 141,
  IDS_REASON_NOT_A_SOUND = 142,
  IDS_REASON_UNSUPPORTED = 143,
  IDS_REASON_TRUNCATED = 144,
  IDS_REASON_TOO_LARGE = 145,
  IDS_REASON_NO_MEMORY = 146,
  IDS_REASON_WRITE_FAILED = 147,
  IDS_REASON_UNKNOWN = 148,  // a failure whose kind was not kept
  // The window's commands, undo, folders, drops, questions and builds.
  IDS_UNDO = 200,
  IDS_REDO = 201,
  IDS_EDIT_ADD = 202,
  IDS_EDIT_INSERT = 203,
  IDS_EDIT_MODIFY = 204,
  IDS_EDIT_DELETE = 205,
  IDS_EDIT_MOVE = 206,
  IDS_EDIT_DROP = 207,
  IDS_EDIT_RECALL = 208,
  IDS_EDIT_COMMENT_LEVEL = 209,
  IDS_EDIT_MUSIC_LEVEL = 210,
  IDS_EDIT_SLOPE = 211,
  IDS_FOLDER_MISSING = 212,
  IDS_FOLDER_UNREADABLE = 213,
  IDS_DROP_OUTSIDE_FOLDER = 214,
  IDS_DROP_NOT_A_CLIP = 215,
  IDS_RECALL_UNSAVED = 216,
  IDS_QUIT_SAVE = 217,
  IDS_QUIT_DISCARD = 218,
  IDS_CANCEL = 219,
  IDS_BUILD_CANCELLED = 220,
  IDS_CLOSE_DURING_BUILD = 221,
  IDS_REPLACE_FOREIGN_FILE = 222,
  IDS_SETTINGS_NOT_WRITTEN = 223,
  IDS_PICKER_SEARCH = 224,
  IDS_PICKER_DURATION = 225,
  IDS_PICKER_FORMAT = 226,
  IDS_PICKER_NAME = 227,
  IDS_BUILD_PROGRESS = 228,
  IDS_UNDO_MENU = 229,
  IDS_DROP_CAPTION_COMMENTS = 230,
  IDS_DROP_CAPTION_MUSIC = 231,
  IDS_DROP_TOTAL = 232,
  IDS_DROP_AMPLIFICATION = 233,
  IDS_QUIT_UNSAVED_CHOICE = 234,
  IDS_PARAMS_NOT_WRITTEN = 235,
  IDS_CLI_FOREIGN_FILE = 236,
  IDS_ENTER_INTEGER = 61712,
};

// The text of a string resource; empty for an unknown id.
const char* loadString(int id);

// The text of a string resource with its one "%s" replaced by `arg` (the
// texts that name a clip, a comment or a soundtrack). A text without "%s"
// comes back unchanged.
std::string formatString(int id, const std::string& arg);
// The same for a text with several "%s", replaced in order.
std::string formatString(int id, std::initializer_list<std::string> args);
// The parts of a string resource that lists several texts, "|" between
// them ("Titre|Artiste|Album"); `index` from 0, empty past the last.
std::string stringPart(int id, int index);

// The application's name, the caption of every message box.
inline constexpr const char* kApplicationName = "Kestrova";

}  // namespace kestrova
