#!/usr/bin/env bash
# Writes the peer pipelines of a project made by make_project.sh as shell
# scripts, each doing the job of `kestrova-cli build` with ffmpeg or sox:
#   peers.sh PROJECT WORKDIR      (MUSIC_EXT=mp3: the music pieces as .mp3)
#
#   WORKDIR/ffmpeg-volume.sh    ffmpeg, the ramps as one volume expression
#   WORKDIR/ffmpeg-sidechain.sh ffmpeg, the music ducked by sidechaincompress
#   WORKDIR/sox.sh              sox, the ramps as fades of a second music stream
#                               (its three streams: sox-music.sh, sox-ramps.sh,
#                               sox-speech.sh)
#   WORKDIR/inputs.txt          the input files of the job (for the cat floor)
#
# Each script writes WORKDIR/out-<name>.wav: 22 050 Hz mono IMA ADPCM in
# 256-byte blocks (sox chooses its own block size). bench/README.md
# describes what each pipeline does and how it differs from our build.
set -euo pipefail
project=$(cd "${1:?usage: peers.sh PROJECT WORKDIR}" && pwd)
work=${2:?usage: peers.sh PROJECT WORKDIR}
mkdir -p "$work"
work=$(cd "$work" && pwd)
plan="$project/plan.tsv"
read -r Lc Lm slope <"$project/levels"

# The music pieces and their amplifications, as in the sequence file.
music_names=()
music_gains=()
while IFS= read -r line; do
  name=${line%%(*}
  gain=100
  if [[ $line == *"("* ]]; then gain=${line#*(}; gain=${gain%%)*}; fi
  music_names+=("$project/music/$name.${MUSIC_EXT:-wav}")
  music_gains+=("$(awk -v a="$gain" 'BEGIN { printf "%.2f", a / 100 }')")
done < <(sed -n '/^\/$/,$p' "$project/projet.seq" | tail -n +2)

L=$(awk -F '\t' '{ s += $2 } END { print s * 2205 }' "$plan")
fl=$(awk -v x="$Lc" 'BEGIN { printf "%.2f", x / 100 }')
fm=$(awk -v x="$Lm" 'BEGIN { printf "%.2f", x / 100 }')
fr=$(awk -v x="$Lm" 'BEGIN { printf "%.2f", 1 - x / 100 }')
K=$((slope * 2205))

# --- the input files -----------------------------------------------------------
{
  printf '%s\n' "${music_names[@]}"
  awk -F '\t' -v d="$project/comments" '$1 != "MUET" && !seen[$1]++ { print d "/" $1 ".wav" }' "$plan"
} >"$work/inputs.txt"

# --- ffmpeg ---------------------------------------------------------------------
# Inputs 0-3 are the music pieces, input 4 the list of the comment clips.
ffmpeg_inputs() {
  local f
  for f in "${music_names[@]}"; do printf ' -i %q' "$f"; done
  printf ' -f concat -safe 0 -i %q' "$work/speech.ffconcat"
}

# The music: the pieces at their amplifications one after the other, both
# channels averaged, at 22 050 Hz, cut to the soundtrack's length.
ffmpeg_music() {
  local k
  for k in 0 1 2 3; do printf '[%d:a]volume=%s[a%d];\n' "$k" "${music_gains[$k]}" "$k"; done
  printf '[a0][a1][a2][a3]concat=n=4:v=0:a=1,pan=mono|c0=0.5*c0+0.5*c1,'
  printf 'aresample=22050,atrim=end_sample=%d' "$L"
}

# The speech: one input, the concat demuxer's list of the clips, each
# given the duration of its window (and of the silent windows after it), so
# that each clip starts at its window's time; aresample (async) fills the
# gaps between the timestamps with silence. A filter graph with a source per
# clip takes ffmpeg far longer: its scheduler visits every filter for every
# frame.
ffmpeg_speech_list() {
  awk -F '\t' -v d="$project/comments" '
    BEGIN { print "ffconcat version 1.0"; lead = 0; n = 0 }
    { P = $2 * 2205
      if ($1 == "MUET") { if (n) dur[n] += P; else lead += P; next }
      file[++n] = d "/" $1 ".wav"; dur[n] = P }
    END { for (k = 1; k <= n; k++) { printf "file %s\nduration %.9f\n", file[k], dur[k] / 22050 }
          print lead > "/dev/stderr" }' "$plan" 2>"$work/speech-lead" >"$work/speech.ffconcat"
}

ffmpeg_speech() {  # the speech stream, from input 4
  printf '[4:a]aresample=async=1:first_pts=0'
  local lead
  lead=$(cat "$work/speech-lead")
  if ((lead > 0)); then printf ',adelay=%dS' "$lead"; fi
  printf ',apad,atrim=end_sample=%d' "$L"
}

# The music gain as expressions of t: the music level, plus in each pause a
# ramp up and down of `slope` tenths of a second (lower in short pauses),
# clip(min(t-a, b-t)/slope, 0, 1) for a pause from a to b. One expression
# over a few hundred pauses makes ffmpeg evaluate every term on every
# frame (and its reader refuses a flat sum that long), so the music is cut
# with asegment at every 16th window and each stretch gets the terms of its
# own windows, summed as a balanced tree of brackets.
ffmpeg_gain_stretches() {  # reads the music on [m0], writes [m]
  awk -F '\t' -v fm="$fm" -v fr="$fr" -v ks="$(awk -v s="$slope" 'BEGIN { print s / 10 }')" '
    function tree(lo, hi,   mid) {
      if (lo == hi) return cur[lo]
      mid = int((lo + hi) / 2)
      return "(" tree(lo, mid) "+" tree(mid + 1, hi) ")"
    }
    BEGIN { start = 0; w = 0 }
    { P = $2 * 2205; O = $3 > P ? P : $3
      g = int(w / 16)
      if (w % 16 == 0 && w > 0) cut[g] = start
      a = (start + O) / 22050; b = (start + P) / 22050
      if (P > O) { n[g]++; term[g, n[g]] = sprintf("clip(min(t-%.6f,%.6f-t)/%s,0,1)", a, b, ks) }
      start += P; w++ }
    END {
      groups = int((w + 15) / 16)
      printf "[m0]asegment=samples=\x27"
      for (k = 1; k < groups; k++) printf "%s%d", (k > 1 ? "|" : ""), cut[k]
      printf "\x27"
      for (k = 0; k < groups; k++) printf "[g%d]", k
      printf ";\n"
      for (k = 0; k < groups; k++) {
        for (i = 1; i <= n[k]; i++) cur[i] = term[k, i]
        printf "[g%d]volume=eval=frame:volume=\x27%s+%s*%s\x27[h%d];\n", k, fm, fr, n[k] ? tree(1, n[k]) : "0", k
      }
      for (k = 0; k < groups; k++) printf "[h%d]", k
      printf "concat=n=%d:v=0:a=1[m];\n", groups
    }' "$plan"
}

ffmpeg_output() {
  printf ' -map "[out]" -c:a adpcm_ima_wav -block_size 256 -ar 22050 -ac 1 %q' "$1"
}

ffmpeg_speech_list
{
  ffmpeg_music
  printf '[m0];\n'
  ffmpeg_gain_stretches
  ffmpeg_speech
  printf ',volume=%s[sp];\n' "$fl"
  printf '[m][sp]amix=inputs=2:normalize=0:duration=first[out]\n'
} >"$work/ffmpeg-volume.filter"

{
  ffmpeg_music
  printf '[m];\n'
  ffmpeg_speech
  printf ',asplit=2[sc][sp0];\n[sp0]volume=%s[sp];\n' "$fl"
  # Ducks the music under the speech; the release stands for the ramp.
  printf '[m][sc]sidechaincompress=threshold=0.02:ratio=8:attack=20:release=%d:makeup=1[md];\n' \
    $((slope * 100))
  printf '[md][sp]amix=inputs=2:normalize=0:duration=first[out]\n'
} >"$work/ffmpeg-sidechain.filter"

for kind in volume sidechain; do
  {
    echo '#!/bin/bash'
    printf 'exec ffmpeg -nostdin -hide_banner -loglevel error -y'
    ffmpeg_inputs
    printf ' -filter_complex_script %q' "$work/ffmpeg-$kind.filter"
    ffmpeg_output "$work/out-ffmpeg-$kind.wav"
    echo
  } >"$work/ffmpeg-$kind.sh"
  chmod +x "$work/ffmpeg-$kind.sh"
done

# --- sox --------------------------------------------------------------------------
# Three streams mixed by one sox: the music at the music level; the music
# again, silenced under speech and faded in and out in each pause, at
# (100 - music level); the speech at the comment level. The music is the
# pieces at their amplifications, both channels averaged, every second
# frame kept (sox's downsample drops frames as our build does).
sox_music() {
  local k
  printf 'sox'
  for k in 0 1 2 3; do printf ' -v %s %q' "${music_gains[$k]}" "${music_names[$k]}"; done
  printf ' -r 22050 -c 1 -p remix 1v0.5,2v0.5 downsample 2 trim 0 %ds' "$L"
}

sox_envelope() {
  awk -F '\t' -v K="$K" '
    { P = $2 * 2205; O = $3 > P ? P : $3; D = P - O
      if (O > 0) printf "%s trim 0 %ds vol 0", (n++ ? " :" : ""), O
      if (D > 0) { f = K < D / 2 ? K : int(D / 2)
                   printf "%s trim 0 %ds fade t %ds %ds %ds", (n++ ? " :" : ""), D, f, D, f } }' "$plan"
}

sox_speech() {
  printf 'sox'
  awk -F '\t' -v d="$project/comments" '$1 != "MUET" { printf " %s/%s.wav", d, $1 }' "$plan"
  printf ' -p pad'
  # Each window's silence goes in after its clip: positions in the clips'
  # own samples, silences at one place merged.
  awk -F '\t' '
    { P = $2 * 2205; O = $3 > P ? P : $3; pos += O; pad[pos] += P - O; if (!(pos in order)) { order[pos] = n; at[n++] = pos } }
    END { for (k = 0; k < n; k++) if (pad[at[k]] > 0) printf " %ds@%ds", pad[at[k]], at[k] }' "$plan"
}

# Each stream is a script of its own that sox -m reads through a pipe
# ("|script"): at ten hours the envelope and the list of clips are some
# 200 kB, more than one argument may hold (128 kB), while as the separate
# arguments of a script's command they stay far inside the whole command
# line's bound.
write_script() {  # NAME COMMAND-TEXT
  { echo '#!/bin/bash'; echo "$2"; } >"$work/$1"
  chmod +x "$work/$1"
}
write_script sox-music.sh "exec $(sox_music)"
write_script sox-ramps.sh "$(sox_music) | exec sox -t sox - -p$(sox_envelope)"
write_script sox-speech.sh "exec $(sox_speech)"
{
  echo '#!/bin/bash'
  printf 'exec sox -m -v %s %q -v %s %q -v %s %q -e ima-adpcm %q\n' \
    "$fm" "|$work/sox-music.sh" "$fr" "|$work/sox-ramps.sh" "$fl" "|$work/sox-speech.sh" \
    "$work/out-sox.wav"
} >"$work/sox.sh"
chmod +x "$work/sox.sh"
