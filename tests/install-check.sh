#!/usr/bin/env bash
# Installs the built plug-in and app for one user and for every user into a throw-away home, then
# builds the Debian package and lists what it holds.
#   install-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
name=divova-tovel-library
uri=https://divova-tovel.example/plugins/library

expect_layout() {   # expect_layout VST3_FOLDER LV2_FOLDER PREFIX
    [[ -f "$1/$name.vst3/Contents/x86_64-linux/$name.so" ]] || fail "no VST3 bundle in $1"
    [[ -f "$2/$name.lv2/manifest.ttl" && -f "$2/$name.lv2/lib$name.so" ]] || fail "no LV2 bundle in $2"
    [[ -x "$3/bin/$name" ]] || fail "no app in $3/bin"
    grep -q "^Exec=$name$" "$3/share/applications/$name.desktop" || fail "no desktop entry in $3"
    [[ -f "$3/share/icons/hicolor/scalable/apps/$name.svg" ]] || fail "no icon in $3"
}

# One user: plug-ins where hosts look for a user's own, the app under ~/.local.
mkdir -p "$work/home"
HOME=$work/home cmake --install "$build" --prefix "$work/home/.local" >/dev/null
expect_layout "$work/home/.vst3" "$work/home/.lv2" "$work/home/.local"
# Installed binaries carry no debug information; it is kept apart in the build folder, and the
# stripped binary names its file.
for bin in "$work/home/.vst3/$name.vst3/Contents/x86_64-linux/$name.so" "$work/home/.lv2/$name.lv2/lib$name.so" \
           "$work/home/.local/bin/$name"; do
    ! readelf -S "$bin" | grep -q '\.debug_info' || fail "$bin keeps its debug information"
    readelf -S "$bin" | grep -q '\.gnu_debuglink' || fail "$bin does not name its debug file"
    [[ -s "$build/debug-symbols/$(basename "$bin").debug" ]] || fail "no debug file for $(basename "$bin")"
    readelf -S "$build/debug-symbols/$(basename "$bin").debug" | grep -q '\.debug_info' || fail "the debug file of $(basename "$bin") is empty"
done
[[ -s "$work/home/.local/share/doc/$name/copyright" ]] || fail "no copyright file"
grep -q '^License: GPL-3+$' "$work/home/.local/share/doc/$name/copyright" || fail "the copyright file names no licence"
grep -q '^ \.$' "$work/home/.local/share/doc/$name/copyright" && grep -q 'GNU GENERAL PUBLIC LICENSE' "$work/home/.local/share/doc/$name/copyright" \
    || fail "the copyright file lacks the licence's text"
[[ ! -e "$work/home/.local/lib/vst3" ]] || fail "a user install also wrote the system layout"
LV2_PATH=$work/home/.lv2 lv2ls | grep -qx "$uri" || fail "lv2ls does not see the user's LV2 bundle"

# Every user: the system layout under the prefix, nothing in the home folder.
HOME=$work/home2 cmake --install "$build" --prefix "$work/system" >/dev/null
expect_layout "$work/system/lib/vst3" "$work/system/lib/lv2" "$work/system"
[[ ! -e "$work/home2" ]] || fail "a system install wrote into the home folder"

# The Debian package: the system layout under /usr, dependencies apt can resolve here.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/contents"
echo "package $(basename "$deb"):"
sed 's/^/  /' "$work/contents"
for path in "./usr/lib/vst3/$name.vst3/Contents/x86_64-linux/$name.so" "./usr/lib/lv2/$name.lv2/manifest.ttl" \
            "./usr/lib/lv2/$name.lv2/lib$name.so" "./usr/bin/$name" "./usr/share/applications/$name.desktop" \
            "./usr/share/icons/hicolor/scalable/apps/$name.svg"; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
grep -qxF "./usr/share/doc/$name/copyright" "$work/contents" || fail "the package lacks its copyright file"
size=$(dpkg-deb -f "$deb" Installed-Size)
echo "installed size: $size KiB"
(( size < 60000 )) || fail "the package installs $size KiB: are its binaries stripped?"
! grep -q "^\./\(root\|home\|work\)" "$work/contents" || fail "the package holds files outside /usr"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libcurl* && $depends == *libsecret* ]] || fail "the package's dependencies miss libraries ($depends)"
apt-get install --simulate -qq "$deb" >/dev/null || fail "apt cannot install the package"
# A build folder missing a binary (only some targets built) stops the install with a word, instead of
# installing an empty plug-in folder. The standalone is moved away for the time of the check.
standalone=$(find "$build/DivovaLibrary_artefacts" -path '*/Standalone/divova-tovel-library' -type f | head -n 1)
mv "$standalone" "$work/standalone.kept"
status=0
HOME=$work/home3 cmake --install "$build" --prefix "$work/partial" >"$work/partial.log" 2>&1 || status=$?
mv "$work/standalone.kept" "$standalone"
(( status != 0 )) || fail "an install without the standalone succeeded"
grep -q "was not built" "$work/partial.log" || fail "an install without the standalone did not say why: $(cat "$work/partial.log")"
echo "install check: ok"
