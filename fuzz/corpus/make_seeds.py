#!/usr/bin/env python3
"""Writes the small hand-made seeds of the fuzz corpora (run from this folder).

The WAV seeds are headers of each accepted layout with a few bytes of data,
plus the odd ones a fuzzer would take long to reach: declared sizes past the
end of the file, a "fact" chunk, a foreign chunk, zero fields.
"""
import os
import struct


def wav(tag, channels, rate, bits, data, fmt_size=16, fact=False, declared=None,
        extra=b"", samples_per_block=None, chunk=b"data"):
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * max(1, channels * bits // 8),
                      max(1, channels * bits // 8), bits)
    if fmt_size >= 18:
        fmt += struct.pack("<H", 2 if samples_per_block is not None else 0)
    if samples_per_block is not None:
        fmt += struct.pack("<H", samples_per_block)
    fmt = fmt.ljust(fmt_size, b"\0")
    body = b"WAVE" + b"fmt " + struct.pack("<I", fmt_size) + fmt
    if fact:
        body += b"fact" + struct.pack("<II", 4, len(data))
    body += extra
    body += chunk + struct.pack("<I", len(data) if declared is None else declared) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def put(folder, name, content):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


pcm16 = struct.pack("<8h", 0, 1000, -1000, 32767, -32768, 5, -5, 0)
put("wav", "pcm16_mono", wav(1, 1, 22050, 16, pcm16))
put("wav", "pcm16_stereo_44100", wav(1, 2, 44100, 16, pcm16))
put("wav", "pcm8_stereo_fact18", wav(1, 2, 11025, 8, bytes(range(0, 250, 25)), fmt_size=18, fact=True))
put("wav", "pcm16_size_ffffffff", wav(1, 1, 22050, 16, pcm16, declared=0xFFFFFFFF))
put("wav", "pcm_list_chunk", wav(1, 1, 22050, 16, pcm16, extra=b"LIST" + struct.pack("<I", 4) + b"INFO"))
put("wav", "pcm_zero_fields", wav(1, 0, 0, 0, pcm16))
put("wav", "pcm_three_channels", wav(1, 3, 22050, 16, pcm16 + pcm16[:4]))
put("wav", "alaw_stereo", wav(6, 2, 8000, 8, bytes(range(0, 256, 16)), fmt_size=18))
put("wav", "mulaw_mono_fact", wav(7, 1, 22050, 8, bytes(range(0, 256, 8)), fmt_size=18, fact=True))
ima_block = struct.pack("<hBB", 100, 20, 0) + bytes(range(16))
put("wav", "ima_mono_short", wav(17, 1, 22050, 4, ima_block + ima_block[:6], fmt_size=20,
                                 samples_per_block=33))
put("wav", "ima_stereo_fact", wav(17, 2, 11025, 4, ima_block * 2, fmt_size=20, fact=True,
                                  samples_per_block=9))
put("wav", "ima_spb_65535", wav(17, 1, 22050, 4, ima_block, fmt_size=20, samples_per_block=65535))
put("wav", "ima_spb_0", wav(17, 1, 22050, 4, ima_block, fmt_size=20, samples_per_block=0))
put("wav", "header_only", wav(1, 1, 22050, 16, b"")[:44])
put("wav", "truncated_fmt", wav(1, 1, 22050, 16, b"")[:30])

put("adpcm", "mono_block", b"\x00" + ima_block)
put("adpcm", "stereo_block", b"\x01" + ima_block + ima_block[:4] + bytes(range(16)))
put("adpcm", "index_over_88", b"\x00" + struct.pack("<hBB", -32768, 200, 0) + b"\x77\x88" * 8)

put("params", "typical", b"/home/sons/Commentaires/\n/home/sons/Musiques/\n80 40 5")
put("params", "crlf", b"C:\\Sons\\Commentaires\\\r\nC:\\Sons\\Musiques\\\r\n150 -3 0\r\n")
put("params", "bad_number", b"/a/\n/b/\n70 abc 8")
put("params", "overflow", b"/a/\n/b/\n2147483647 -2147483648 2147483648")
put("params", "one_line", b"/only/comments/")
put("params", "blank_folder", b" \n\n  +7\t-8\v9 trailing")

put("sequence", "typical", b"intro(45)\nMUET(30)\n/\ntheme(100)\n")
put("sequence", "empty_lists", b"/\n")
put("sequence", "crlf_blank_lines", b"a(1)\r\n\r\n\nb(2)\r\n/\r\n/second\r\nm\r\n")
put("sequence", "no_separator", b"a(10)\nb(20)")
put("sequence", "odd_lines", b"x\r\r\n/\nnul\0inside(3)\n" + b"L" * 1500 + b"\n")

put("list_entry", "plain", b"intro(45)")
put("list_entry", "blanks_sign", b"theme( \t-12)rest")
put("list_entry", "huge", b"n(99999999999999999999999)")
put("list_entry", "int64_min", b"n(-9223372036854775808)")
put("list_entry", "no_paren", b"MUET")
put("list_entry", "two_parens", b"a(b(3)")

put("names", "clips", b"clip10\xffclip9\xffClip2\xffclip\xffCLIP002\xff\xc3\xa9t\xc3\xa9\xffzz")
put("names", "numbers", b"a00000000000000000000000000001\xffa1\xffa\xff1\xff\xff000\xff9" * 2)
