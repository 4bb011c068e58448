#!/usr/bin/env bash
# The Debian package as a distribution ships it: lists what the package
# holds and checks the game's files are among it, then unpacks it into a
# scratch root and plays the packaged game from there (it finds its data
# beside itself, as installed): a first start, then `loadmap course` in its
# developer console. Run by scripts/package.
# Usage: tests/e2e/packaged_game.bash DEB SOURCE_DIR
deb=$(realpath "$1")
source "$(dirname "$0")/common.bash" "/nonexistent" "$2"
source "$(dirname "$0")/installed_loadmap.bash"

dpkg-deb -c "$deb" >"$work/contents.txt" || fail "dpkg-deb cannot list $deb"
echo "packaged_game: $deb holds:"
awk '{print "  " $NF}' "$work/contents.txt"
data=./usr/share/games/vorlandis
for file in ./usr/games/vorlandis $data/Shaders/main.hlsl $data/Shaders/test.hlsl $data/Shaders/plain.hlsl \
  $data/config.ini $data/maps/default.json $data/maps/course.json ./usr/share/applications/vorlandis.desktop \
  ./usr/share/icons/hicolor/scalable/apps/vorlandis.svg ./usr/share/man/man6/vorlandis.6.gz \
  ./usr/share/doc/vorlandis/copyright; do
  awk '{print $NF}' "$work/contents.txt" | grep -qxF "$file" || fail "the package does not hold $file"
done

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack $deb"
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME XDG_CACHE_HOME
mkdir -p "$HOME" "$work/game"
exe=$work/root/usr/games/vorlandis
game_log=$HOME/.local/state/vorlandis/log.txt
start_display
start_playing
press Escape
press Escape
wait_game 20 || fail "exit code $? after quitting the packaged game"
check_installed_loadmap "$exe" "$work/root/usr/share/games/vorlandis"
echo "packaged_game: passed"
