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
! grep -q "^\./\(root\|home\|work\)" "$work/contents" || fail "the package holds files outside /usr"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libcurl* && $depends == *libsecret* ]] || fail "the package's dependencies miss libraries ($depends)"
apt-get install --simulate -qq "$deb" >/dev/null || fail "apt cannot install the package"
echo "install check: ok"
