#!/usr/bin/env bash
# The game as a player installs it: `cmake --install` into a scratch prefix,
# started from an empty folder with HOME and the XDG base directories in a
# scratch tree. A first start brings config.ini from the installed default,
# the log goes to the state folder, F12 saves into the pictures folder the
# user-dirs file names, and the working directory stays empty; the maps are
# installed and `loadmap course` reads them. A moved installation still
# finds its data and plays.
source "$(dirname "$0")/common.bash" "$1" "$2"
source "$(dirname "$0")/installed_loadmap.bash"

build=$(dirname "$exe")
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.txt" 2>&1 || fail "cmake --install failed: $(cat "$work/install.txt")"
for file in bin/vorlandis share/vorlandis/Shaders/main.hlsl share/vorlandis/Shaders/test.hlsl \
  share/vorlandis/Shaders/plain.hlsl share/vorlandis/config.ini share/vorlandis/maps/default.json \
  share/vorlandis/maps/course.json share/applications/vorlandis.desktop \
  share/icons/hicolor/scalable/apps/vorlandis.svg share/man/man6/vorlandis.6.gz; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/install-deps installs it)"
desktop-file-validate "$prefix/share/applications/vorlandis.desktop" >"$work/validate.txt" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/validate.txt")"

home=$work/home
export HOME=$home
export XDG_CONFIG_HOME=$work/xdg/config
export XDG_STATE_HOME=$work/xdg/state
export XDG_DATA_HOME=$work/xdg/data
export XDG_CACHE_HOME=$work/xdg/cache
mkdir -p "$home" "$XDG_CONFIG_HOME" "$work/game"
# The user's folders as xdg-user-dirs writes them.
printf '# written by xdg-user-dirs-update\nXDG_PICTURES_DIR="$HOME/Bilder"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

exe=$prefix/bin/vorlandis
game_log=$XDG_STATE_HOME/vorlandis/log.txt
start_display
start_playing
config=$XDG_CONFIG_HOME/vorlandis/config.ini
cmp -s "$config" "$prefix/share/vorlandis/config.ini" || fail "config.ini is not the installed default"

shots=$home/Bilder/Vorlandis
press F12
for _ in $(seq 100); do
  compgen -G "$shots/vorlandis-*.png" >/dev/null && break
  sleep 0.1
done
compgen -G "$shots/vorlandis-*.png" >/dev/null || fail "F12 saved nothing in $shots"

press Escape
press Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after quitting"
[ "$(log_lines | tail -n 1)" = '----> END OF DEBUG CONSOLE <----' ] || fail "the log does not end with its end banner"
[ -z "$(ls -A "$work/game")" ] || fail "the game wrote into its working directory: $(ls -A "$work/game")"
[ ! -s "$work/stderr.txt" ] || fail "unexpected messages on standard error"

# A recording never replaces the installed game's own files, nor writes into
# any folder of its own, wherever they are.
before=$(cat "$config")
mkdir -p "$XDG_DATA_HOME/vorlandis/saves"
echo '{"version":1}' >"$XDG_DATA_HOME/vorlandis/saves/keep.json"
for target in "$config:overwrite the game's settings" "$game_log:overwrite the game's log" \
  "$prefix/share/vorlandis/Shaders/new.hlsl:write into the game's shader folder" \
  "$XDG_DATA_HOME/vorlandis/saves/keep.json:write into the game's save folder" \
  "$shots/run.replay:write into the game's screenshot folder" \
  "$XDG_CACHE_HOME/vorlandis/run.replay:write into the game's cache folder" \
  "$XDG_CONFIG_HOME/vorlandis/run.replay:write into the game's settings folder" \
  "$XDG_STATE_HOME/vorlandis/run.replay:write into the game's log folder" \
  "$XDG_DATA_HOME/vorlandis/run.replay:write into the game's data folder" \
  "$prefix/share/vorlandis/run.replay:write into the game's installed data folder"; do
  file=${target%%:*}
  (cd "$work/game" && "$exe" --record "$file" >/dev/null 2>"$work/record.txt")
  code=$?
  [ "$code" -eq 2 ] || fail "--record $file: exit code $code"
  [ "$(cat "$work/record.txt")" = "vorlandis: $file: --record would ${target#*:}" ] ||
    fail "--record $file said: $(cat "$work/record.txt")"
done
[ "$(cat "$config")" = "$before" ] || fail "--record changed $config"
[ ! -e "$prefix/share/vorlandis/Shaders/new.hlsl" ] || fail "--record wrote into the shader folder"
[ "$(cat "$XDG_DATA_HOME/vorlandis/saves/keep.json")" = '{"version":1}' ] || fail "--record replaced a save"

check_installed_loadmap "$exe" "$prefix/share/vorlandis"

# Moved, with only HOME set: the defaults under the home folder, the data
# found again beside the executable, and the game plays from there.
mv "$prefix" "$work/moved"
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME XDG_CACHE_HOME
(cd "$work/game" && "$work/moved/bin/vorlandis" --help >"$work/help.txt") || fail "--help failed"
for line in \
  "  settings          $home/.config/vorlandis/config.ini  (\$HOME/.config, as \$XDG_CONFIG_HOME is not set)" \
  "  log               $home/.local/state/vorlandis/log.txt  (\$HOME/.local/state, as \$XDG_STATE_HOME is not set)" \
  "  shaders           $work/moved/share/vorlandis/Shaders  (installed with $work/moved/bin/vorlandis)"; do
  grep -qxF "$line" "$work/help.txt" || fail "--help does not say: $line
$(cat "$work/help.txt")"
done
exe=$work/moved/bin/vorlandis
game_log=$home/.local/state/vorlandis/log.txt
start_playing
press Escape
press Escape
wait_game 20 || fail "exit code $? after quitting the moved game"
check_installed_loadmap "$exe" "$work/moved/share/vorlandis"
echo "installed_game: passed"
