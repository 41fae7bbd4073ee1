#!/usr/bin/env bash
# The ffmpeg pipelines a delivery build is compared with, made from the
# peer pipeline of bench/peers.sh (the ramps as one volume expression):
#   delivery_peers.sh PROJECT WORKDIR
#
#   WORKDIR/ffmpeg-loudnorm-flac.sh  the mix, ffmpeg's loudnorm in two passes
#                                    (measure, then normalise to -16 LUFS,
#                                    -1 dBTP), FLAC 48 kHz stereo
#   WORKDIR/make-pcm48.sh CLI        makes WORKDIR/pcm48.wav: our own delivery
#                                    as the Podcast preset makes it (-16 LUFS,
#                                    -1 dBTP, the fade-out), written as 16-bit
#                                    PCM at 48 kHz stereo, the input of the
#                                    encoder floors
#   WORKDIR/lame.sh, WORKDIR/opusenc.sh  the encoders alone on that PCM, as
#                                    the Podcast preset and Opus 96 kbps code
#
# The ffmpeg mix is made at 22 050 Hz mono and only then taken to 48 kHz
# stereo: less work than ours, so the comparison is in ffmpeg's favour.
set -euo pipefail
project=$(cd "${1:?usage: delivery_peers.sh PROJECT WORKDIR}" && pwd)
work=${2:?usage: delivery_peers.sh PROJECT WORKDIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
"$here/peers.sh" "$project" "$work"
inputs=$(sed -n 's/^exec ffmpeg -nostdin -hide_banner -loglevel error -y\(.*\) -filter_complex_script.*/\1/p' \
  "$work/ffmpeg-volume.sh")
sed 's/\[out\]$/,aresample=48000,pan=stereo|c0=c0|c1=c0,loudnorm=I=-16:TP=-1:LRA=20:print_format=json[out]/' \
  "$work/ffmpeg-volume.filter" >"$work/ffmpeg-loudnorm1.filter"
cat >"$work/ffmpeg-loudnorm-flac.sh" <<SCRIPT
#!/bin/bash
set -euo pipefail
# Pass 1: the mix measured by loudnorm.
json=\$(ffmpeg -nostdin -hide_banner -y $inputs -filter_complex_script $work/ffmpeg-loudnorm1.filter \\
  -map '[out]' -f null - 2>&1 | sed -n '/^{/,/^}/p')
get() { printf '%s\n' "\$json" | sed -n "s/.*\"\$1\" : \"\\([^\"]*\\)\".*/\\1/p"; }
# Pass 2: the mix again, normalised with the measured values, as FLAC.
sed "s/print_format=json/measured_I=\$(get input_i):measured_TP=\$(get input_tp):measured_LRA=\$(get input_lra):measured_thresh=\$(get input_thresh):offset=\$(get target_offset):linear=true,aresample=48000/" \\
  $work/ffmpeg-loudnorm1.filter >$work/ffmpeg-loudnorm2.filter
exec ffmpeg -nostdin -hide_banner -loglevel error -y $inputs -filter_complex_script $work/ffmpeg-loudnorm2.filter \\
  -map '[out]' -c:a flac -sample_fmt s16 $work/out-ffmpeg-loudnorm.flac
SCRIPT
chmod +x "$work/ffmpeg-loudnorm-flac.sh"
cat >"$work/lame.sh" <<SCRIPT
#!/bin/bash
exec lame --quiet -q 2 -b 128 --cbr $work/pcm48.wav $work/out-lame.mp3
SCRIPT
cat >"$work/opusenc.sh" <<SCRIPT
#!/bin/bash
exec opusenc --quiet --bitrate 96 $work/pcm48.wav $work/out-opusenc.opus
SCRIPT
chmod +x "$work/lame.sh" "$work/opusenc.sh"
cat >"$work/make-pcm48.sh" <<SCRIPT
#!/bin/bash
# Makes $work/pcm48.wav with the kestrova-cli given: the project's delivery
# as the Podcast preset measures, limits and fades it, as 16-bit PCM WAV at
# 48 kHz stereo. Run it before lame.sh and opusenc.sh (untimed).
set -euo pipefail
cli=\$(readlink -f "\${1:?usage: make-pcm48.sh KESTROVA-CLI}")
read -r Lc Lm slope <"$project/levels"
cd "$work"  # its record of built soundtracks stays here
"\$cli" build --sequence-file "$project/projet.seq" --comments "$project/comments" --music "$project/music" \\
  --comment-level "\$Lc" --music-level "\$Lm" --slope "\$slope" --quiet \\
  --preset Podcast --format wav --rate 48000 --channels 2 --bits 16 --output pcm48-peers >/dev/null
mv "$project/comments/pcm48-peers.wav" "$work/pcm48.wav"
SCRIPT
chmod +x "$work/make-pcm48.sh"
