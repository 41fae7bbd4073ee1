#!/usr/bin/env bash
# Flips bytes of a clip's cache entry in turn (bit at%8): every byte of its
# header and last 300 bytes, every STRIDE-th elsewhere; then decodes the
# clip with the cache: counts wrong images and refusals.
#   sweep.sh CLI CLIP [STRIDE]   (run in an empty folder)
cli=$(readlink -f "${1:?cli}"); clip=$(readlink -f "${2:?clip}"); stride=${3:-1}
export XDG_CACHE_HOME=$(mktemp -d)
KESTROVA_CACHE_MAX=0 "$cli" decode "$clip" ref.wav >/dev/null 2>&1 || exit 1
"$cli" decode "$clip" warm.wav >/dev/null 2>&1
entry=$(ls "$XDG_CACHE_HOME"/kestrova/*.pcm.wav | head -1)
cp "$entry" good.bin; size=$(stat -c %s good.bin)
wrong=0; refused=0; flips=0
for ((at = 0; at < size; at += (at < 44 || at >= size - 300) ? 1 : stride)); do
  cp good.bin "$entry"
  python3 -c "import sys; f=open(sys.argv[1],'r+b'); f.seek($at); b=f.read(1)[0]; f.seek($at); f.write(bytes([b ^ (1 << ($at % 8))]))" "$entry"
  flips=$((flips + 1))
  if ! "$cli" decode "$clip" out.wav >/dev/null 2>&1; then refused=$((refused + 1)); continue; fi
  cmp -s out.wav ref.wav || wrong=$((wrong + 1))
  # the entry is as good as new afterwards (or removed), for the next flip
done
echo "$(basename "$cli"): $flips flips of a $size-byte entry: $wrong wrong, $refused refused"
rm -rf "$XDG_CACHE_HOME"
