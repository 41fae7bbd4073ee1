// The general reader on byte images made here: the chunk walk, the format
// chunk of every tag and sub-format, the conversions of wide samples, and
// what the loader and the probe make of files outside the fixed layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/dsp/pcm_convert.h"
#include "audio/general_wav_builder.h"
#include "audio/loader_wav_builder.h"
#include "audio/wav/wav_chunks.h"

namespace kestrova {
namespace {

using namespace general_test;
using loader_test::callerImage;
using loader_test::loadBytes;
using loader_test::samples16;

// Reads the layout from bytes held in memory and passes on the reader's code. The tests take 0 for
// success and compare other values with the kWav constants, so the layout is only looked at after
// a 0.
int32_t layoutOf(const Bytes& bytes, WavLayout& layout) {
  MemoryByteSource source(bytes.data(), bytes.size());
  return readWavLayout(source, layout);
}

// Probes bytes held in memory. The duration comes back through the reference, in ten-thousandths
// of a second, and callers fill it with a negative number first so that a probe that fails to
// write it shows up.
int32_t probe(const Bytes& bytes, int32_t& duration) {
  MemoryByteSource source(bytes.data(), bytes.size());
  return probeClipFrom(source, duration);
}

// Takes the header and exactly the number of sample bytes it declares. What the image's block may
// hold beyond them is left out, so a test that cares about the block's size has to compare
// blockSize() as well.
Bytes imageBytes(const WavImage& image) {
  return Bytes(image.data(), image.data() + kWavHeaderSize + image.dataSize());
}

// A mono format body of 16 bytes, so its chunk takes 8 + 16 = 24 bytes. The file offsets written
// out in the tables below count on that size: when it comes first and data follows at once,
// samples start at 12 + 24 + 8 = 44.
const Bytes kPcm16 = formatBody(kFormatPcm, 1, 22050, 16);
// Eight bytes: four frames when read as mono, two when read as stereo. The values all differ, so a
// swapped or dropped sample is seen.
const Bytes kFourSamples = s16({100, -200, 300, -400});

// --- The chunk walk ------------------------------------------------------------

TEST(GeneralLayout, FindsFormatAndDataAmongOtherChunks) {
  struct Case {
    const char* what;
    Bytes file;
    // The offset in the file of the first sample byte, past the 8-byte header of the data chunk.
    // The field after it counts the bytes really present, which can be fewer than the chunk
    // declares.
    uint64_t dataStart;
    uint64_t held;
  };
  const Bytes odd = {'a', 'b', 'c', 'd', 'e'};  // 5 bytes and a pad byte
  // The data chunk declares 1000 bytes but 8 follow, so the held size has to be cut to what the
  // file contains.
  Bytes truncated = riff({chunk("fmt ", kPcm16), chunk("data", kFourSamples, 1000)});
  // All ones is the size left by a writer that cannot go back to fill it in. Read as a plain
  // number it reaches far past the end, and the held size must again come out as 8.
  Bytes streaming = riff({chunk("fmt ", kPcm16), listInfo(), chunk("data", kFourSamples, 0xFFFFFFFF)});
  // Each start is the sum of what precedes it: 12 bytes of RIFF header, 24 for the format chunk,
  // 34 for the LIST chunk, then 8 for the data chunk's own header. The odd chunk counts 8 + 5 + 1
  // = 14; a walk that forgot the pad byte would look for the next id one byte early.
  const Case cases[] = {
      {"LIST before data", riff({chunk("fmt ", kPcm16), listInfo(), chunk("data", kFourSamples)}), 12 + 24 + 34 + 8, 8},
      {"JUNK before fmt, bext after it",
       riff({chunk("JUNK", Bytes(28, 0)), chunk("fmt ", kPcm16), chunk("bext", Bytes(602, 1)),
             chunk("data", kFourSamples)}),
       12 + 36 + 24 + 610 + 8, 8},
      {"odd-sized chunk with its pad byte",
       riff({chunk("fmt ", kPcm16), chunk("note", odd), chunk("data", kFourSamples)}), 12 + 24 + 14 + 8, 8},
      {"data before fmt", riff({chunk("data", kFourSamples), chunk("fmt ", kPcm16)}), 20, 8},
      {"chunks after data", riff({chunk("fmt ", kPcm16), chunk("data", kFourSamples), listInfo()}), 44, 8},
      {"data reaching past the end", truncated, 44, 8},
      {"streaming size", streaming, 12 + 24 + 34 + 8, 8},
      {"a second fmt and data are not read",
       riff({chunk("fmt ", kPcm16), chunk("data", kFourSamples), chunk("fmt ", formatBody(kFormatPcm, 2, 8000, 8)),
             chunk("data", Bytes(2, 0))}),
       44, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavLayout layout;
    ASSERT_EQ(layoutOf(c.file, layout), 0);
    EXPECT_EQ(layout.data.start, c.dataStart);
    EXPECT_EQ(layout.data.held, c.held);
    // The same four values hold for every case because each file's first format chunk is kPcm16.
    // In the last case a later chunk says stereo, 8 000 Hz, 8 bits, so a walk that let it replace
    // the first one would fail here.
    EXPECT_EQ(layout.format.coding, kFormatPcm);
    EXPECT_EQ(layout.format.channels, 1);
    EXPECT_EQ(layout.format.sampleRate, 22050u);
    EXPECT_EQ(layout.format.bitsPerSample, 16);
  }
}

// Three codes are told apart: a needed chunk is missing or cut, the format chunk is too short or
// its coding is not handled, or the coding is known but a number in it is not. Despite its name,
// kWavBadBitDepth also covers channel counts and samples per block.
TEST(GeneralLayout, RefusalsAndTheirCodes) {
  // The LIST chunk sits between format and data, so these files have to be read by walking the
  // chunks. Their data chunk is whole, which leaves the format as the only reason for a refusal.
  auto withData = [](const Bytes& format) {
    return riff({chunk("fmt ", format), listInfo(), chunk("data", Bytes(12, 0))});
  };
  // The file is 12 + 24 = 36 bytes long and is cut to 32. The chunk header still declares 16 bytes
  // of body while 12 are left.
  Bytes fmtCut = riff({chunk("fmt ", kPcm16)});
  fmtCut.resize(fmtCut.size() - 4);  // the body ends inside the file's last bytes
  Bytes dataIdCut = riff({chunk("fmt ", kPcm16), chunk("data", kFourSamples)});
  // Keeps the "data" id and two of the four size bytes. Without a whole 8-byte header there is no
  // chunk to read, so the result is the same as for a missing one.
  dataIdCut.resize(12 + 24 + 6);
  // A body of 16 bytes, without the 2-byte extra-size field that formatBodyEx writes. Mu-law is
  // refused without it, while plain PCM and float are accepted in this short form.
  Bytes noExtraSize = formatBody(kFormatMuLaw, 1, 8000, 8);
  // The samples-per-block field is present, so the chunk is long enough; it is the value 0 that is
  // refused, and with a different code from the case where the field is absent.
  Bytes zeroBlocks = imaFormatBody(1, 22050, 0);
  struct Case {
    const char* what;
    Bytes file;
    int32_t result;
  };
  // The huge JUNK size also guards the arithmetic. The chunk starts at byte 36, so the next one
  // would be at 36 + 8 + 0xFFFFFFF0. In 32 bits that sum wraps to 28, back inside the format
  // chunk; in a wider type it lies past the end and the walk stops.
  const Case cases[] = {
      {"no fmt", riff({listInfo(), chunk("data", kFourSamples)}), kWavNotFound},
      {"no data", riff({chunk("fmt ", kPcm16), listInfo()}), kWavNotFound},
      {"fmt cut by the end of the file", fmtCut, kWavNotFound},
      {"data chunk header cut", dataIdCut, kWavNotFound},
      {"a huge chunk size ends the walk",
       riff({chunk("fmt ", kPcm16), chunk("JUNK", Bytes(4, 0), 0xFFFFFFF0), chunk("data", kFourSamples)}),
       kWavNotFound},
      {"nothing after WAVE", riff({}), kWavNotFound},
      {"format chunk of 14 bytes", withData(Bytes(kPcm16.begin(), kPcm16.begin() + 14)), kWavBadFormat},
      {"tag 85", withData(formatBody(85, 1, 22050, 16)), kWavBadFormat},
      {"mu-law without its extra-size field", withData(noExtraSize), kWavBadFormat},
      {"IMA ADPCM without samplesPerBlock", withData(formatBodyEx(kFormatImaAdpcm, 1, 22050, 4, {})), kWavBadFormat},
      {"extensible of 18 bytes", withData(formatBodyEx(kFormatExtensible, 1, 22050, 16, {})), kWavBadFormat},
      {"extensible, GUID of another family", withData(extensibleBody(kFormatPcm, 1, 22050, 16, 16, true)),
       kWavBadFormat},
      {"extensible, IMA ADPCM sub-format", withData(extensibleBody(kFormatImaAdpcm, 1, 22050, 4, 4)), kWavBadFormat},
      {"extensible, unknown sub-format", withData(extensibleBody(0x55, 1, 22050, 16, 16)), kWavBadFormat},
      {"9 channels", withData(formatBody(kFormatPcm, 9, 22050, 16)), kWavBadBitDepth},
      {"extensible, 6 channels", withData(extensibleBody(kFormatPcm, 6, 48000, 24, 24)), kWavBadBitDepth},
      {"0 channels", withData(formatBody(kFormatPcm, 0, 22050, 16, 2)), kWavBadBitDepth},
      {"PCM 12 bits", withData(formatBody(kFormatPcm, 1, 22050, 12, 2)), kWavBadBitDepth},
      {"PCM 28 valid bits in 24", withData(extensibleBody(kFormatPcm, 1, 22050, 24, 28)), kWavBadBitDepth},
      {"float 16 bits", withData(formatBody(kFormatIeeeFloat, 1, 22050, 16)), kWavBadBitDepth},
      {"A-law 16 bits", withData(formatBodyEx(kFormatALaw, 1, 8000, 16, {})), kWavBadBitDepth},
      {"IMA ADPCM 0 samples per block", withData(zeroBlocks), kWavBadBitDepth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavLayout layout;
    EXPECT_EQ(layoutOf(c.file, layout), c.result);
  }
}

// The walk's refusals name the field and its byte in the file: the format
// chunk's body starts at byte 20 when it comes first.
TEST(GeneralLayout, RefusalsNameTheirFieldAndByte) {
  // No LIST chunk here, unlike the helper of the same name in the test above. The format body
  // starts at byte 20 either way, and the expected bytes are that start plus the field's offset in
  // the body: channels 20 + 2 = 22, bits 20 + 14 = 34, samples per block 20 + 18 = 38, sub-format
  // 20 + 24 = 44.
  auto withData = [](const Bytes& format) { return riff({chunk("fmt ", format), chunk("data", Bytes(12, 0))}); };
  const struct {
    const char* what;
    Bytes file;
    AudioFailure kind;
    AudioField field;
    // The offset from the start of the file, not from the chunk. For a missing data chunk it is
    // the place where the walk ran out: 12 + 24 = 36, the file's length.
    uint64_t byte;
  } cases[] = {
      {"no data", riff({chunk("fmt ", kPcm16)}), AudioFailure::NotASoundFile, AudioField::DataChunk, 36},
      {"format chunk of 14 bytes", withData(Bytes(kPcm16.begin(), kPcm16.begin() + 14)),
       AudioFailure::UnsupportedCoding, AudioField::FmtChunk, 20},
      {"tag 85", withData(formatBody(85, 1, 22050, 16)), AudioFailure::UnsupportedCoding, AudioField::FormatTag, 20},
      {"extensible, unknown sub-format", withData(extensibleBody(0x55, 1, 22050, 16, 16)),
       AudioFailure::UnsupportedCoding, AudioField::FormatTag, 44},
      {"9 channels", withData(formatBody(kFormatPcm, 9, 22050, 16)), AudioFailure::UnsupportedCoding,
       AudioField::Channels, 22},
      {"PCM 12 bits", withData(formatBody(kFormatPcm, 1, 22050, 12, 2)), AudioFailure::UnsupportedCoding,
       AudioField::BitsPerSample, 34},
      {"IMA ADPCM 0 samples per block", withData(imaFormatBody(1, 22050, 0)), AudioFailure::UnsupportedCoding,
       AudioField::SamplesPerBlock, 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryByteSource source(c.file.data(), c.file.size());
    WavLayout layout;
    // Calls the walk itself because its AudioResult carries kind, field and byte. The single
    // number that layoutOf returns could not tell these cases apart.
    const AudioResult r = walkWavChunks(source, layout);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.field, c.field);
    EXPECT_EQ(r.byte, c.byte);
  }
}

TEST(GeneralLayout, ExtensibleSubFormatsAndValidBits) {
  struct Case {
    const char* what;
    Bytes format;
    // For an extensible chunk the coding is the sub-format, never the extensible tag itself. Bits
    // is the width of the stored sample, and validBits is how many of its upper bits carry sound.
    uint16_t coding, bits, validBits;
  };
  // Valid bits of 0 stand for the whole container, so 16 bits with 0 valid reads as 16 of 16. The
  // plain float body has no such field and gets its full width of 64 in the same way.
  const Case cases[] = {
      {"PCM 24 of 24", extensibleBody(kFormatPcm, 2, 48000, 24, 24), kFormatPcm, 24, 24},
      {"PCM 20 of 24", extensibleBody(kFormatPcm, 2, 48000, 24, 20), kFormatPcm, 24, 20},
      {"PCM 24 of 32", extensibleBody(kFormatPcm, 1, 48000, 32, 24), kFormatPcm, 32, 24},
      {"valid bits 0: the whole container", extensibleBody(kFormatPcm, 1, 48000, 16, 0), kFormatPcm, 16, 16},
      {"IEEE float", extensibleBody(kFormatIeeeFloat, 2, 48000, 32, 32), kFormatIeeeFloat, 32, 32},
      {"A-law", extensibleBody(kFormatALaw, 1, 8000, 8, 8), kFormatALaw, 8, 8},
      {"mu-law", extensibleBody(kFormatMuLaw, 1, 8000, 8, 8), kFormatMuLaw, 8, 8},
      {"plain float", formatBodyEx(kFormatIeeeFloat, 1, 44100, 64, {}), kFormatIeeeFloat, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavLayout layout;
    // The 48 zero bytes make whole frames in every case, since the frames here are 1, 2, 4, 6 or 8
    // bytes long.
    ASSERT_EQ(layoutOf(fixedLayout(c.format, Bytes(48, 0)), layout), 0);
    EXPECT_EQ(layout.format.coding, c.coding);
    EXPECT_EQ(layout.format.bitsPerSample, c.bits);
    EXPECT_EQ(layout.format.validBits, c.validBits);
  }
}

// --- Conversions to 16 bits ---------------------------------------------------------

TEST(PcmConvert, ChosenPoints) {
  // The expected values follow from adding half a step and shifting down: 0x1234C0 + 0x80 =
  // 0x123540, which gives 0x1235, and -129 + 128 = -1, which gives -1. 0x7FFF80 would round to 32
  // 768 and is held at 32 767. With 20 valid bits just the low four bits are cleared, so 0xC0
  // survives and still rounds up.
  struct Int24 {
    int32_t x;
    unsigned valid;
    int16_t expected;
  };
  for (const Int24& c : {Int24{0x7FFFFF, 24, 32767}, Int24{-0x800000, 24, -32768}, Int24{0x123456, 24, 0x1234},
                         Int24{0x1234C0, 24, 0x1235}, Int24{0x000080, 24, 1},  // half-way goes up
                         Int24{0x00007F, 24, 0}, Int24{-128, 24, 0}, Int24{-129, 24, -1}, Int24{0x7FFF7F, 24, 32767},
                         Int24{0x7FFF80, 24, 32767},
                         // 16 valid bits: the low byte is cleared, no rounding up
                         Int24{0x1234C0, 16, 0x1234}, Int24{0x1234C0, 20, 0x1235}}) {
    const Bytes b = s24({c.x});
    EXPECT_EQ(pcm24To16(b.data(), c.valid), c.expected) << std::hex << c.x << " " << std::dec << c.valid;
  }
  // The same rule with a half step of 0x8000. The largest input plus 0x8000 no longer fits in 32
  // bits, so the conversion must not wrap there. With 16 valid bits the 0x8000 is cleared before
  // rounding and 0x12348000 gives 0x1234; with 24 it stays and gives 0x1235.
  struct Int32 {
    int32_t x;
    unsigned valid;
    int16_t expected;
  };
  for (const Int32& c :
       {Int32{std::numeric_limits<int32_t>::max(), 32, 32767}, Int32{std::numeric_limits<int32_t>::min(), 32, -32768},
        Int32{0x12348000, 32, 0x1235}, Int32{0x12347FFF, 32, 0x1234}, Int32{-0x8000, 32, 0}, Int32{-0x8001, 32, -1},
        Int32{0x12348000, 24, 0x1235}, Int32{0x12348000, 16, 0x1234}}) {
    const Bytes b = s32({c.x});
    EXPECT_EQ(pcm32To16(b.data(), c.valid), c.expected) << std::hex << c.x << " " << std::dec << c.valid;
  }
  // The value is scaled by 32 768, rounded with halves going up, then clamped. 1/65536 scales to
  // 0.5 and becomes 1, while -1/65536 scales to -0.5 and becomes 0. 1.0 would be 32 768 and is
  // held at 32 767; NaN has no place in the range and gives 0.
  struct Float {
    double x;
    int16_t expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Float& c : {Float{0.0, 0}, Float{0.5, 16384}, Float{-0.5, -16384}, Float{1.0, 32767}, Float{-1.0, -32768},
                         Float{1.5, 32767}, Float{-2.0, -32768}, Float{1.0 / 65536, 1}, Float{-1.0 / 65536, 0},
                         Float{0.25 + 1.0 / 65536, 8193}, Float{nan, 0}, Float{inf, 32767}, Float{-inf, -32768}}) {
    EXPECT_EQ(floatTo16(c.x), c.expected) << c.x;
    const Bytes b64 = f64({c.x});
    EXPECT_EQ(float64To16(b64.data()), c.expected) << c.x;
    // Each finite value in the table is a short sum of powers of two and fits a float exactly, so
    // narrowing changes nothing and one expected value serves all three conversions. A new row
    // such as 0.1 would not have that property.
    const Bytes b32 = f32({static_cast<float>(c.x)});
    EXPECT_EQ(float32To16(b32.data()), c.expected) << c.x;
  }
  // Values no float of the other width holds: NaNs of any sign and payload,
  // the largest finite values (whose product with 32 768 overflows to
  // infinity) and denormals, by their bit patterns.
  struct Bits64 {
    uint64_t bits;
    int16_t expected;
  };
  for (const Bits64& c :
       {Bits64{0x7FF0000000000001u, 0}, Bits64{0xFFF8000000000000u, 0}, Bits64{0x7FEFFFFFFFFFFFFFu, 32767},
        Bits64{0xFFEFFFFFFFFFFFFFu, -32768}, Bits64{0x0000000000000001u, 0}, Bits64{0x800FFFFFFFFFFFFFu, 0}}) {
    Bytes b;
    // The low word goes first to give the little-endian byte order of a WAV file. Writing the bits
    // directly also keeps a NaN's payload and sign, which passing it through arithmetic might
    // change.
    appendU32(b, static_cast<uint32_t>(c.bits));
    appendU32(b, static_cast<uint32_t>(c.bits >> 32));
    EXPECT_EQ(float64To16(b.data()), c.expected) << std::hex << c.bits;
  }
  struct Bits32 {
    uint32_t bits;
    int16_t expected;
  };
  for (const Bits32& c : {Bits32{0x7F800001u, 0}, Bits32{0xFFC00000u, 0}, Bits32{0x7F7FFFFFu, 32767},
                          Bits32{0xFF7FFFFFu, -32768}, Bits32{0x00000001u, 0}, Bits32{0x807FFFFFu, 0}}) {
    Bytes b;
    appendU32(b, c.bits);
    EXPECT_EQ(float32To16(b.data()), c.expected) << std::hex << c.bits;
  }
}

// --- Loading -------------------------------------------------------------------

TEST(GeneralLoad, OtherChunksGiveTheImageOfTheFixedLayout) {
  // 16-bit and 8-bit PCM, A-law, mu-law and IMA ADPCM: the same format and
  // samples behind a LIST chunk load as they do in the fixed layout, at every
  // rate that the loader treats in its own way.
  std::vector<int16_t> tone;
  // The added i makes each stretch of the wave differ from the others, so a shifted or repeated
  // block is noticed. The peak stays below 9000 + 1200, well within 16 bits.
  for (int i = 0; i < 1200; ++i) tone.push_back(static_cast<int16_t>(9000 * std::sin(i * 0.07) + i));
  Bytes u8;
  for (int i = 0; i < 1200; ++i) u8.push_back(static_cast<uint8_t>(128 + 100 * std::sin(i * 0.05)));
  Bytes coded;
  // 37 is odd, so the sequence passes through all 256 byte values before it repeats, and 1200
  // bytes therefore contain each A-law and mu-law code.
  for (int i = 0; i < 1200; ++i) coded.push_back(static_cast<uint8_t>(i * 37 + 11));
  struct Case {
    const char* what;
    Bytes format;
    // Points to one of the buffers above rather than copying it. Those buffers must outlive the
    // table, which is why the 16-bit one is made before it inside the loop.
    const Bytes* data;
  };
  for (uint32_t rate : {8000u, 11025u, 22050u, 44100u}) {
    const Bytes s = s16(tone);
    const Case cases[] = {
        {"pcm16 mono", formatBody(kFormatPcm, 1, rate, 16), &s},
        {"pcm16 stereo", formatBody(kFormatPcm, 2, rate, 16), &s},
        {"pcm8 stereo", formatBody(kFormatPcm, 2, rate, 8), &u8},
        {"A-law stereo", formatBodyEx(kFormatALaw, 2, rate, 8, {}), &coded},
        {"mu-law mono", formatBodyEx(kFormatMuLaw, 1, rate, 8, {}), &coded},
        {"IMA mono", imaFormatBody(1, rate, 505), &coded},
        {"IMA stereo", imaFormatBody(2, rate, 121), &coded},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(rate));
      const Bytes fixed = fixedLayout(c.format, *c.data);
      const Bytes listed =
          riff({chunk("fmt ", c.format), chunk("fact", Bytes(4, 0)), listInfo(), chunk("data", *c.data)});
      // The fact chunk in the second file holds a zero where a sample count belongs. Equal images
      // show that it is not used to limit the sound.
      for (int mode : {1, 2, 3}) {
        WavImage a, b;
        const int32_t ra = loadBytes(fixed, a, mode);
        // Requires a real load first. Otherwise two files refused with the same code would compare
        // as equal and the test would prove nothing.
        ASSERT_GT(ra, 0);
        ASSERT_EQ(loadBytes(listed, b, mode), ra);
        EXPECT_EQ(imageBytes(b), imageBytes(a)) << "mode " << mode;
        EXPECT_EQ(b.blockSize(), a.blockSize());
      }
    }
  }
}

TEST(GeneralLoad, ImageHeaderIsCanonical) {
  // A file whose own RIFF size and byte rate are those of a longer file with
  // more chunks: the image has its own.
  Bytes format = formatBody(kFormatPcm, 2, 22050, 16);
  // Offset 8 in the format body is the byte rate. The true value is 22050 * 4 = 88 200, and the
  // image must carry that one, worked out anew.
  putU32(format.data() + 8, 12345);  // a byte rate nobody reads
  const Bytes file = riff({chunk("fmt ", format), chunk("bext", Bytes(602, 0)), chunk("data", kFourSamples)});
  WavImage image;
  ASSERT_EQ(loadBytes(file, image, 1), 44 + 8);
  const WavHeader h = image.header();
  // Only the fields that differ from a default WavHeader are set. Coding, format size, sample rate
  // and bit depth come from its defaults, so changing those defaults changes what is expected
  // here.
  WavHeader expected;
  expected.riffSize = 8 + 36;
  expected.channels = 2;
  expected.byteRate = 22050 * 4;
  expected.blockAlign = 4;
  expected.dataSize = 8;
  EXPECT_EQ(h, expected);
  EXPECT_EQ(samples16(image), (std::vector<int16_t>{100, -200, 300, -400}));
}

TEST(GeneralLoad, WideSamplesBecomeSixteenBits) {
  // Stereo at 44 100 Hz: converted, then the even frames, then the mode.
  const std::vector<int32_t> v24 = {0x123456, -0x800000, 0x1234C0, 0x7FFFFF, 0x000080, -129, 5, 6};
  // What v24 becomes after rounding, pair by pair as left and right: 0x80 is half a step and gives
  // 1, -129 gives -1, and 5 and 6 vanish to 0.
  const std::vector<int16_t> c24 = {0x1234, -32768, 0x1235, 32767, 1, -1, 0, 0};
  std::vector<int32_t> v32;
  // Multiplying by 256 moves each value to the top of 32 bits, and the rounding point moves with
  // it from 0x80 to 0x8000. The results are therefore those of the 24-bit list, and -0x800000 *
  // 256 still just fits.
  for (int32_t x : v24) v32.push_back(x * 256);
  const std::vector<float> vf = {0.5f, -1.0f, 1.5f, 0.25f, -0.5f, 1.0f / 65536, 0.0f, 0.0f};
  const std::vector<int16_t> cf = {16384, -32768, 32767, 8192, -16384, 1, 0, 0};
  struct Case {
    const char* what;
    Bytes format;
    Bytes data;
    std::vector<int16_t> converted;  // the four frames, interleaved
  };
  const Case cases[] = {
      {"pcm24 extensible", extensibleBody(kFormatPcm, 2, 44100, 24, 24), s24(v24), c24},
      {"pcm24 plain tag", formatBody(kFormatPcm, 2, 44100, 24), s24(v24), c24},
      {"pcm32 extensible", extensibleBody(kFormatPcm, 2, 44100, 32, 32), s32(v32), c24},
      {"pcm32 plain tag", formatBody(kFormatPcm, 2, 44100, 32), s32(v32), c24},
      {"float32 extensible", extensibleBody(kFormatIeeeFloat, 2, 44100, 32, 32), f32(vf), cf},
      {"float32 plain tag", formatBodyEx(kFormatIeeeFloat, 2, 44100, 32, {}), f32(vf), cf},
      {"float64", formatBody(kFormatIeeeFloat, 2, 44100, 64), f64(std::vector<double>(vf.begin(), vf.end())), cf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Bytes& file :
         {fixedLayout(c.format, c.data), riff({chunk("fmt ", c.format), listInfo(), chunk("data", c.data)})}) {
      const auto& v = c.converted;
      // Frames 0 and 2 of four.
      const std::vector<int16_t> mode1 = {v[0], v[1], v[4], v[5]};
      const std::vector<int16_t> mode2 = {v[0], v[4]};
      // The mean is cut toward zero by integer division. In the float case frame 2 gives (-16384 +
      // 1) / 2 = -8191, where rounding down would give -8192.
      const std::vector<int16_t> mode3 = {static_cast<int16_t>((v[0] + v[1]) / 2),
                                          static_cast<int16_t>((v[4] + v[5]) / 2)};
      const std::vector<int16_t>* expected[] = {&mode1, &mode2, &mode3};
      for (int mode : {1, 2, 3}) {
        WavImage image;
        const auto& e = *expected[mode - 1];
        // The result is the size of the whole image: mode 1 keeps four samples, 44 + 8 = 52, and
        // the other modes two, 44 + 4 = 48.
        ASSERT_EQ(loadBytes(file, image, mode), static_cast<int32_t>(44 + 2 * e.size()));
        const WavHeader h = image.header();
        EXPECT_EQ(h.formatTag, kFormatPcm);
        EXPECT_EQ(h.bitsPerSample, 16);
        EXPECT_EQ(h.sampleRate, 22050u);
        EXPECT_EQ(h.channels, mode == 1 ? 2 : 1);
        EXPECT_EQ(h.blockAlign, mode == 1 ? 4 : 2);
        EXPECT_EQ(h.byteRate, 22050u * h.blockAlign);
        EXPECT_EQ(h.riffSize, h.dataSize + 36);
        EXPECT_EQ(samples16(image), e) << "mode " << mode;
      }
    }
  }
}

TEST(GeneralLoad, LongWideFileInPieces) {
  // More than one working piece of frames at 44 100 Hz: the kept frames are
  // the even frames of the whole file.
  std::vector<int32_t> v;
  // An odd number of frames on purpose: 2501 / 2 = 1250 are kept, so the last even frame, 2500, is
  // dropped. Each value is its frame number times 256, which converts back to the frame number
  // without rounding.
  for (int i = 0; i < 2501; ++i) {
    v.push_back(i * 256);
    v.push_back(-i * 256);
  }
  const Bytes file =
      riff({chunk("fmt ", extensibleBody(kFormatPcm, 2, 44100, 24, 24)), listInfo(), chunk("data", s24(v))});
  WavImage image;
  ASSERT_EQ(loadBytes(file, image, 1), 44 + 4 * 1250);
  const auto s = samples16(image);
  // Output frame j must be input frame 2j, so the sample itself tells where it came from. If the
  // even and odd count started again at the wrong place in a later piece, odd numbers would appear
  // from there on.
  for (int j = 0; j < 1250; ++j) {
    ASSERT_EQ(s[2 * j], 2 * j) << j;
    ASSERT_EQ(s[2 * j + 1], -2 * j) << j;
  }
  // Left and right are opposites within a frame, so their mean is 0. Mixing the channels of two
  // different frames would leave a remainder.
  ASSERT_EQ(loadBytes(file, image, 3), 44 + 2 * 1250);
  for (int16_t x : samples16(image)) ASSERT_EQ(x, 0);
}

TEST(GeneralLoad, ValidBitsAndEightBitExtensible) {
  // 16 valid bits in a 24-bit container: the low byte is not sound.
  const Bytes masked = fixedLayout(extensibleBody(kFormatPcm, 1, 22050, 24, 16), s24({0x1234C0, -0x7F}));
  WavImage image;
  // With the low byte cleared -0x7F becomes -0x100, which gives -1. Had all 24 bits counted it
  // would have rounded to 0, so the second sample shows that masking comes before rounding.
  ASSERT_EQ(loadBytes(masked, image, 1), 44 + 4);
  EXPECT_EQ(samples16(image), (std::vector<int16_t>{0x1234, -1}));

  // 8-bit and 16-bit extensible PCM stay as they are, with tag 1.
  const Bytes u8 = fixedLayout(extensibleBody(kFormatPcm, 2, 11025, 8, 8), {0x00, 0x80, 0xFF, 0x7F});
  ASSERT_EQ(loadBytes(u8, image, 1), 44 + 4);
  EXPECT_EQ(image.formatTag(), kFormatPcm);
  EXPECT_EQ(image.bitsPerSample(), 8);
  EXPECT_EQ(Bytes(image.samples(), image.samples() + 4), (Bytes{0x00, 0x80, 0xFF, 0x7F}));
  // 8-bit samples are averaged as unsigned bytes: (0x00 + 0x80) / 2 = 0x40 and (0xFF + 0x7F) / 2 =
  // 0xBF.
  ASSERT_EQ(loadBytes(u8, image, 3), 44 + 2);
  EXPECT_EQ(Bytes(image.samples(), image.samples() + 2), (Bytes{0x40, 0xBF}));

  // In a 16-bit container the valid bits change nothing: 100 has low bits set that a 12-bit mask
  // would clear, giving 96, and it must come through as 100.
  const Bytes x16 = fixedLayout(extensibleBody(kFormatPcm, 1, 96000, 16, 12), kFourSamples);
  ASSERT_EQ(loadBytes(x16, image, 1), 44 + 8);
  EXPECT_EQ(image.formatTag(), kFormatPcm);
  EXPECT_EQ(image.sampleRate(), 96000u);
  EXPECT_EQ(samples16(image), (std::vector<int16_t>{100, -200, 300, -400}));
}

// A clip of more than two channels (plain PCM or extensible, 8, 16, 24
// bits or float) is folded down to 16-bit stereo with the ITU coefficients,
// scaled as a surround source is decoded: one impulse per channel lands on
// its side (5.1: a front at 1/(1+2*0.7071) = 0.414, the centre and a
// surround at 0.293, the LFE nowhere), and the mode then takes it as any
// stereo clip.
TEST(GeneralLoad, MoreChannelsFoldedToStereo) {
  // Makes as many frames as there are channels, with frame f sounding on channel f alone. Each
  // format uses its own half of full scale (0xC0 around 0x80, 16384, 0x400000 or 0.5), so all of
  // them stand for 16 384 once converted.
  const auto impulses = [](unsigned channels, unsigned width, bool isFloat) {
    Bytes data;
    for (unsigned f = 0; f < channels; ++f)
      for (unsigned c = 0; c < channels; ++c) {
        const bool on = c == f;
        if (isFloat) {
          const float v = on ? 0.5f : 0.0f;
          uint32_t u;
          std::memcpy(&u, &v, 4);
          appendU32(data, u);
        } else if (width == 1) {
          data.push_back(on ? 0xC0 : 0x80);
        } else if (width == 2) {
          appendU16(data, on ? 16384 : 0);
        } else {
          append(data, s24({on ? 0x400000 : 0}));
        }
      }
    return data;
  };
  // Builds the extensible body by hand so that the speaker mask can be chosen. The extra part is 2
  // bytes of valid bits, 4 of mask and a 16-byte sub-format id whose first two bytes are the tag;
  // the order is fixed by the format.
  const auto extensible = [](uint16_t tag, uint16_t channels, uint16_t bits, uint32_t mask) {
    Bytes extra;
    appendU16(extra, bits);
    appendU32(extra, mask);
    appendU16(extra, tag);
    append(extra, {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return formatBodyEx(kFormatExtensible, channels, 48000, bits, extra);
  };
  // The weights on one side add up to 1, so full-scale input on all channels cannot overflow. For
  // 7.1 the divisor is 1 + 3 * 0.7071 = 3.121: a front gives 16384 / 3.121 = 5249 and the others
  // 0.7071 of that, 3712. With three channels, or four in quad, it is 1.7071, giving 9598 and
  // 6786.
  struct Case {
    const char* what;
    Bytes format;
    unsigned channels, width;
    bool isFloat;
    // Per input channel: the left and right of its impulse of 16 384.
    std::vector<std::pair<int16_t, int16_t>> expected;
  } cases[] = {
      {"5.1, PCM 16 bits",
       formatBody(kFormatPcm, 6, 48000, 16),
       6,
       2,
       false,
       {{6786, 0}, {0, 6786}, {4799, 4799}, {0, 0}, {4799, 0}, {0, 4799}}},
      {"5.1 side, extensible 24 bits",
       extensible(kFormatPcm, 6, 24, 0x60F),
       6,
       3,
       false,
       {{6786, 0}, {0, 6786}, {4799, 4799}, {0, 0}, {4799, 0}, {0, 4799}}},
      {"3.0, PCM 8 bits", formatBody(kFormatPcm, 3, 48000, 8), 3, 1, false, {{9598, 0}, {0, 9598}, {6786, 6786}}},
      {"quad, extensible float",
       extensible(kFormatIeeeFloat, 4, 32, 0x33),
       4,
       4,
       true,
       {{9598, 0}, {0, 9598}, {6786, 0}, {0, 6786}}},
      {"7.1, PCM 16 bits",
       formatBody(kFormatPcm, 8, 48000, 16),
       8,
       2,
       false,
       {{5249, 0}, {0, 5249}, {3712, 3712}, {0, 0}, {3712, 0}, {0, 3712}, {3712, 0}, {0, 3712}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = riff({chunk("fmt ", c.format), chunk("data", impulses(c.channels, c.width, c.isFloat))});
    WavImage image;
    // One output frame of 4 bytes per input channel, since there is one impulse frame for each:
    // for 5.1 that is 44 + 24 = 68.
    ASSERT_EQ(loadBytes(file, image, 1), static_cast<int32_t>(44 + 4 * c.channels));
    EXPECT_EQ(image.channels(), 2);
    EXPECT_EQ(image.bitsPerSample(), 16);
    EXPECT_EQ(image.sampleRate(), 48000u);
    const std::vector<int16_t> got = samples16(image);
    // Frame k carries the impulse of channel k, so its left and right are that channel's two
    // weights. One step of tolerance allows for rounding in the fold.
    for (unsigned k = 0; k < c.channels; ++k) {
      EXPECT_NEAR(got[2 * k], c.expected[k].first, 1) << "channel " << k;
      EXPECT_NEAR(got[2 * k + 1], c.expected[k].second, 1) << "channel " << k;
    }
    ASSERT_EQ(loadBytes(file, image, 3), static_cast<int32_t>(44 + 2 * c.channels));  // mean of the fold
    // Compared with the stereo samples just loaded, not with the table, so the match can be exact.
    // For 5.1 it is about 6786 / 2 = 3393.
    EXPECT_EQ(samples16(image)[0], static_cast<int16_t>((got[0] + got[1]) / 2));
  }
  // Layouts the fold does not know are refused, not guessed.
  const Bytes odd = riff({chunk("fmt ", extensible(kFormatPcm, 4, 16, 0x107)), chunk("data", impulses(4, 2, false))});
  WavImage image;
  // The mask 0x107 names front left, right and centre plus a back centre. Quad has four channels
  // too and is folded, so it is the mask and not the count that decides.
  EXPECT_LT(loadBytes(odd, image, 1), 0);
}

TEST(GeneralLoad, DataCutByTheEndOfTheFile) {
  // A 24-bit stereo data chunk that declares more than the file holds and
  // ends inside a frame: whole frames only.
  Bytes file = riff({chunk("fmt ", extensibleBody(kFormatPcm, 2, 22050, 24, 24)), listInfo(),
                     chunk("data", s24({256, 512, 768, 1024, 1280}), 6000)});
  WavImage image;
  // Five samples of 3 bytes are present and a frame takes 6, so two frames remain and the fifth
  // sample is dropped. Both sizes in the image follow from those two frames, not from the declared
  // 6000.
  ASSERT_EQ(loadBytes(file, image, 1), 44 + 8);
  EXPECT_EQ(samples16(image), (std::vector<int16_t>{1, 2, 3, 4}));
  EXPECT_EQ(image.header().riffSize, 8u + 36);
}

TEST(GeneralLoad, RefusedFilesKeepTheFixedLayoutsCodeAndTheImage) {
  auto listed = [](const Bytes& format) {
    return riff({chunk("fmt ", format), listInfo(), chunk("data", Bytes(24, 0))});
  };
  struct Case {
    const char* what;
    Bytes file;
    int32_t result;
    // True unless a row says otherwise. The last two rows turn it off because the probe may give a
    // duration for a file that the loader refuses.
    bool probeRefuses = true;  // the fixed probe counts some of these
  };
  // The loader's code can differ from the walk's for the same kind of file: 9 channels behind a
  // LIST chunk is kWavBadBitDepth from the walk but kWavNotFound here, since the fixed layout's
  // first answer is the one reported.
  const Case cases[] = {
      // The fixed layouts find no "data" here, so their -1 stands.
      {"PCM 9 channels behind LIST", listed(formatBody(kFormatPcm, 9, 22050, 16)), kWavNotFound},
      {"mu-law 16 bits behind LIST", listed(formatBodyEx(kFormatMuLaw, 1, 8000, 16, {})), kWavNotFound},
      {"no data chunk", riff({chunk("fmt ", kPcm16), listInfo()}), kWavNotFound},
      {"PCM 12 bits behind LIST", listed(formatBody(kFormatPcm, 1, 22050, 12, 2)), kWavNotFound},
      // The tag is refused first.
      {"tag 85", listed(formatBody(85, 1, 22050, 16)), kWavBadFormat},
      {"float 16 bits", fixedLayout(formatBody(kFormatIeeeFloat, 1, 22050, 16), Bytes(8, 0)), kWavBadFormat},
      {"extensible 6 channels", listed(extensibleBody(kFormatPcm, 6, 48000, 24, 24)), kWavBadFormat},
      {"extensible with a foreign GUID", listed(extensibleBody(kFormatPcm, 1, 48000, 24, 24, true)), kWavBadFormat},
      {"extensible of 18 bytes", listed(formatBodyEx(kFormatExtensible, 1, 48000, 16, {})), kWavBadFormat},
      {"extensible without data", riff({chunk("fmt ", extensibleBody(kFormatPcm, 1, 48000, 24, 24))}), kWavBadFormat},
      // The bit depth is refused first.
      {"PCM 12 bits in the fixed layout", fixedLayout(formatBody(kFormatPcm, 1, 22050, 12, 2), Bytes(8, 0)),
       kWavBadBitDepth, false},
      {"PCM 9 channels in the fixed layout", fixedLayout(formatBody(kFormatPcm, 9, 22050, 16), Bytes(18, 0)),
       kWavBadBitDepth, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int mode : {1, 2, 3}) {
      WavImage image = callerImage();
      // The image already holds a block of the caller's. Finding the same address after the
      // refusal shows that the block was not replaced; a new image is made for each mode so that
      // one load cannot hide another's effect.
      const uint8_t* before = image.data();
      EXPECT_EQ(loadBytes(c.file, image, mode), c.result);
      EXPECT_EQ(image.data(), before);
    }
    // A refusal must also write the duration: it goes in as -5 and has to come back as 0, so a
    // caller never keeps an old value.
    if (c.probeRefuses) {
      int32_t duration = -5;
      EXPECT_LE(probe(c.file, duration), 0);
      EXPECT_EQ(duration, 0);
    }
  }
}

// --- Probing -------------------------------------------------------------------

TEST(GeneralProbe, DurationOfTheDataTheFileHolds) {
  struct Case {
    const char* what;
    Bytes file;
    int32_t duration;
  };
  // Each duration is frames * 10000 / rate, cut down to a whole number, so 16 001 frames at 16 000
  // Hz still give 10000. For IMA ADPCM, 804 bytes are three blocks of 256 and 36 more; those hold
  // (36 - 4) * 2 + 1 = 65 samples, and (3 * 505 + 65) * 10000 / 22050 = 716.
  const Case cases[] = {
      {"pcm16 behind LIST: 22 050 frames", riff({chunk("fmt ", kPcm16), listInfo(), chunk("data", Bytes(44100, 0))}),
       10000},
      {"pcm24 stereo 48 000 Hz extensible: 24 000 frames",
       fixedLayout(extensibleBody(kFormatPcm, 2, 48000, 24, 24), Bytes(24000 * 6, 0)), 5000},
      {"float32 plain tag, 8 000 Hz: 100 frames",
       fixedLayout(formatBodyEx(kFormatIeeeFloat, 1, 8000, 32, {}), Bytes(400, 0)), 125},
      {"float64 behind LIST, 16 000 Hz: 16 001 frames",
       riff(
           {chunk("fmt ", formatBody(kFormatIeeeFloat, 1, 16000, 64)), listInfo(), chunk("data", Bytes(16001 * 8, 0))}),
       10000},
      {"96 000 Hz counts its whole rate", fixedLayout(extensibleBody(kFormatPcm, 1, 96000, 16, 16), Bytes(1920, 0)),
       100},
      {"mu-law behind LIST: 8 000 frames",
       riff({chunk("fmt ", formatBodyEx(kFormatMuLaw, 1, 8000, 8, {})), listInfo(), chunk("data", Bytes(8000, 0))}),
       10000},
      {"IMA behind LIST: 3 blocks and 65 samples",
       riff({chunk("fmt ", imaFormatBody(1, 22050, 505)), listInfo(), chunk("data", Bytes(804, 0))}), 716},
      {"data reaching past the end",
       riff({chunk("fmt ", kPcm16), listInfo(), chunk("data", Bytes(4410, 0), 0x7FFFF000)}), 1000},
      {"data far past byte 64",
       riff({chunk("JUNK", Bytes(100, 0)), chunk("fmt ", kPcm16), chunk("data", Bytes(4410, 0))}), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t duration = -1;
    EXPECT_EQ(probe(c.file, duration), 1);
    EXPECT_EQ(duration, c.duration);
  }
}

TEST(GeneralProbe, FixedLayoutAnswersStand) {
  // Answers of the fixed layout other than "no data" and "tag not handled"
  // are kept even where the chunk walk would read more.
  struct Case {
    const char* what;
    Bytes file;
    int32_t result, duration;
  };
  // The two high rates catch a rate cut to 16 bits: 65 536 would become 0, and 87 586 would become
  // 22 050 and give 10000 instead of 2517. A rate of 0 must answer 0 without being divided by.
  const Case cases[] = {
      {"pcm 4 bits", fixedLayout(formatBody(kFormatPcm, 1, 22050, 4, 1), Bytes(100, 0)), 0, 0},
      {"rate 65 536 counts whole", fixedLayout(formatBody(kFormatPcm, 1, 65536, 16), Bytes(100, 0)), 1,
       50 * 10000 / 65536},
      {"rate above 16 bits", fixedLayout(formatBody(kFormatPcm, 1, 65536 + 22050, 16), Bytes(44100, 0)), 1,
       22050 * 10000 / (65536 + 22050)},
      {"pcm24 in the fixed layout", fixedLayout(formatBody(kFormatPcm, 1, 22050, 24), Bytes(3 * 2205, 0)), 1, 1000},
      {"float, rate 0", fixedLayout(formatBody(kFormatIeeeFloat, 1, 0, 32), Bytes(100, 0)), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t duration = -1;
    EXPECT_EQ(probe(c.file, duration), c.result);
    EXPECT_EQ(duration, c.duration);
  }
}

}  // namespace
}  // namespace kestrova
