# Debian packages, by use. Sourced by run.sh and test.sh.
# shellcheck disable=SC2034
BUILD_PACKAGES=(cmake g++ make pkg-config libsoxr-dev libsndfile1-dev libflac-dev nettle-dev libebur128-dev libmp3lame-dev libmpg123-dev libopusenc-dev libopus-dev libtag1-dev qt6-base-dev qt6-svg-dev qt6-translations-l10n libsdl2-dev fonts-dejavu-core libavformat-dev libavcodec-dev libswresample-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev sox ffmpeg flac lame opus-tools clang libclang-rt-14-dev)
# Making and checking the Debian package (scripts/package.sh, scripts/check-package.sh).
PACKAGING_PACKAGES=(dpkg-dev file appstream desktop-file-utils man-db)
