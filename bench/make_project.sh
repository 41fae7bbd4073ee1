#!/usr/bin/env bash
# Makes a synthetic project for the speed comparison, deterministically:
#   make_project.sh DIR MINUTES
#
#   DIR/comments/cNNN.wav   French speech by espeak-ng, 22 050 Hz mono 16-bit
#   DIR/music/musiqueK.wav  four pieces of tones and noise by sox (-R: the
#                           same bytes on every run), 44 100 Hz stereo 16-bit,
#                           together 2 minutes longer than the soundtrack
#   DIR/projet.seq          the sequence: comment windows (with a silent
#                           comment now and then) adding up to exactly
#                           MINUTES minutes, then the four pieces with their
#                           amplifications
#   DIR/plan.tsv            one line per comment window: name, n (tenths of a
#                           second), spoken samples (0 for a silent one); the
#                           peer pipelines are made from it
#   DIR/levels              comment level, music level, slope of the build
#
# Nothing is made again when DIR/STAMP says the same generator and length.
# Keep DIR outside the tracked files (e.g. build-perf/ or /tmp).
set -euo pipefail
dir=${1:?usage: make_project.sh DIR MINUTES}
minutes=${2:?usage: make_project.sh DIR MINUTES}
generator=3
stamp="generator $generator minutes $minutes"
if [[ -f "$dir/STAMP" && "$(cat "$dir/STAMP")" == "$stamp" ]]; then
  exit 0
fi
for tool in sox soxi espeak-ng; do
  command -v "$tool" >/dev/null || { echo "make_project.sh: $tool is missing" >&2; exit 1; }
done
rm -rf "$dir"
mkdir -p "$dir/comments" "$dir/music"

total_tenths=$((minutes * 600))
jobs=$(nproc)

# --- music: four pieces, each a quarter of the soundtrack plus 30 s --------
piece_seconds=$((minutes * 60 / 4 + 30))
synth=(
  "sine 220-660 sine 330-440 pinknoise mix"
  "sine 196 sine 294 brownnoise mix tremolo 4 40"
  "square 110-220 sine 523 whitenoise mix vol 0.5"
  "sine 262-392 triangle 392-262 pinknoise mix"
)
for k in 1 2 3 4; do
  # shellcheck disable=SC2086
  sox -R -n -r 44100 -c 2 -b 16 "$dir/music/musique$k.wav" synth "$piece_seconds" \
    ${synth[$((k - 1))]} vol 0.6 &
done

# --- speech: enough clips for the windows, spoken in parallel ---------------
sentences=(
  "Bonjour à toutes et à tous, et bienvenue dans cette nouvelle émission."
  "La suite du programme arrive maintenant, avec une musique de circonstance."
  "Nous retrouvons notre invitée, qui nous parle de son dernier voyage."
  "Il est temps de faire une courte pause."
  "Les prévisions annoncent un temps ensoleillé sur la moitié nord du pays."
  "Merci de votre fidélité, et restez avec nous pour la suite."
  "Voici maintenant les nouvelles de la région."
  "Le concert de ce soir commencera à vingt heures trente précises."
  "Une question nous est parvenue de la part d'un auditeur attentif."
  "Nous reprenons le fil de notre histoire là où nous l'avions laissée."
  "La bibliothèque municipale ouvre ses portes tous les samedis matin."
  "Écoutons à présent un extrait enregistré la semaine dernière."
)
nsent=${#sentences[@]}
clips=$((minutes * 7 + 8))
textfile="$dir/.texts"
: >"$textfile"
for ((c = 0; c < clips; c++)); do
  count=$((1 + c % 3))
  text="Commentaire numéro $((c + 1))."
  for ((s = 0; s < count; s++)); do
    text+=" ${sentences[$(((c * 7 + s * 5) % nsent))]}"
  done
  printf '%s\t%s\n' "$(printf 'c%03d' "$c")" "$text" >>"$textfile"
done
running=0
while IFS=$'\t' read -r name text; do
  espeak-ng -v fr -s 165 -w "$dir/comments/$name.wav" "$text" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done <"$textfile"
rm -f "$textfile"
wait

# --- the windows -------------------------------------------------------------
plan="$dir/plan.tsv"
: >"$plan"
sum=0
w=0
c=0
while :; do
  if ((w % 29 == 17)); then
    name=MUET
    spoken=0
    n=$((20 + (w * 11) % 30))
  else
    name=$(printf 'c%03d' $((c % clips)))
    spoken=$(soxi -s "$dir/comments/$name.wav")
    # The spoken part rounded up to tenths, then a pause of 1.2 to 4.1 s.
    n=$(((spoken + 2204) / 2205 + 12 + (w * 13) % 30))
    c=$((c + 1))
  fi
  if ((sum + n > total_tenths - 25)); then break; fi
  printf '%s\t%d\t%d\n' "$name" "$n" "$spoken" >>"$plan"
  sum=$((sum + n))
  w=$((w + 1))
done
printf 'MUET\t%d\t0\n' $((total_tenths - sum)) >>"$plan"

{
  awk -F '\t' '{ printf "%s(%d)\n", $1, $2 }' "$plan"
  echo "/"
  printf '%s\n' "musique1(80)" "musique2" "musique3(120)" "musique4(90)"
} >"$dir/projet.seq"
echo "90 35 10" >"$dir/levels"
echo "$stamp" >"$dir/STAMP"
