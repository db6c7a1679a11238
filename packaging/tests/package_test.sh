#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from this build tree, its fields and files
# read back with dpkg-deb, unpacked into a scratch root and run from there (the viewer against the
# packaged simulator, in a private X server), and checked by lintian. Every fault found is listed
# before the test fails; lintian's warnings are shown, its errors fail the test.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION ARTIFACT_DIR
set -euo pipefail
build=$1
source=$2
version=$3
artifacts=$4
# shellcheck source=../../quelmir-gui/tests/app/session.sh
. "$source/quelmir-gui/tests/app/session.sh"
# shellcheck source=../../quelmir-gui/tests/app/book_picture.sh
. "$source/quelmir-gui/tests/app/book_picture.sh"

# Without one of these a check would pass unseen (lintian above all); scripts/bootstrap installs them.
for tool in cpack dpkg-deb dpkg-parsechangelog lintian readelf identify groff Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done
rm -rf "$artifacts"
mkdir -p "$artifacts"
faults=()
fault() {
  faults+=("$*")
  echo "FAULT: $*" >&2
}

# --- The package, built from this tree into a scratch directory.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$artifacts/cpack" >"$artifacts/cpack.log" 2>&1 ||
  { cat "$artifacts/cpack.log" >&2; echo "FAILED: cpack could not build the package" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb="$artifacts/cpack/orderstack_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -l "$artifacts/cpack" >&2; echo "FAILED: no $(basename "$deb")" >&2; exit 1; }
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
while read -r name expected; do
  actual=$(field "$name")
  [ "$actual" = "$expected" ] || fault "control field $name is '$actual', expected '$expected'"
done <<EOF
Package orderstack
Version $version
Architecture $arch
Section net
Priority optional
EOF
for name in Maintainer Description Installed-Size; do
  [ -n "$(field "$name")" ] || fault "control field $name is missing"
done

# The packages named in Depends, alternatives included, without their version constraints.
depends=$(field Depends | sed 's/[,|]/\n/g' | sed 's/(.*//; s/[[:space:]]//g; /^$/d' | sort -u)
echo "Depends: $(echo "$depends" | tr '\n' ' ')"
# What the executables link: found by dpkg-shlibdeps from the libraries, not written by hand.
for needed in libc6 libstdc++6 libgcc-s1 libglib2.0-0 libgtk-3-0 libwebkit2gtk-4.1-0; do
  grep -qx "$needed" <<<"$depends" || fault "Depends lacks $needed"
done
# Headers, compilers, build and test tools are needed to make the package, never to run it.
build_only='.*-dev|.*-dev-bin|cmake|gcc(-[0-9]+)?|g\+\+(-[0-9]+)?|clang.*|pkg-config|pkgconf|googletest|libgtest.*|libgmock.*|libbenchmark.*|nodejs|npm|chromium|xvfb|lintian|dpkg-dev|fakeroot'
if stray=$(grep -Ex "$build_only" <<<"$depends"); then
  fault "Depends names build-only packages: $(echo "$stray" | tr '\n' ' ')"
fi

# --- Files: what must be there, with which mode, and nothing elsewhere.
dpkg-deb -c "$deb" >"$artifacts/contents.txt"
# mode path
listing=$(awk '{ print $1, $6 }' "$artifacts/contents.txt")
while read -r mode path; do
  grep -qxF -- "$mode $path" <<<"$listing" || fault "no $path with mode $mode in the package"
done <<EOF
-rwxr-xr-x ./usr/bin/quelmir
-rwxr-xr-x ./usr/bin/quelmir-sim
-rw-r--r-- ./usr/share/applications/dev.orderstack.Quelmir.desktop
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/dev.orderstack.Quelmir.png
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/dev.orderstack.Quelmir.png
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/dev.orderstack.Quelmir.png
-rw-r--r-- ./usr/share/metainfo/dev.orderstack.Quelmir.metainfo.xml
-rw-r--r-- ./usr/share/man/man1/quelmir.1.gz
-rw-r--r-- ./usr/share/man/man1/quelmir-sim.1.gz
-rw-r--r-- ./usr/share/doc/orderstack/copyright
-rw-r--r-- ./usr/share/doc/orderstack/changelog.gz
EOF
if misplaced=$(awk '$6 !~ /^\.\/(usr\/?|usr\/bin\/.*|usr\/share\/.*)?$/ { print $6 }' "$artifacts/contents.txt" | grep .); then
  fault "files outside /usr/bin and /usr/share: $(echo "$misplaced" | tr '\n' ' ')"
fi
if foreign=$(awk '$2 != "root/root" { print $2, $6 }' "$artifacts/contents.txt" | grep .); then
  fault "entries not owned by root: $(echo "$foreign" | tr '\n' ';')"
fi

# --- Unpacked into a scratch root, as dpkg would install it.
root="$artifacts/root"
dpkg-deb -x "$deb" "$root"
for program in quelmir quelmir-sim; do
  exe="$root/usr/bin/$program"
  sections=$(readelf -S --wide "$exe")
  if grep -qE '\.(symtab|debug_[a-z]+) ' <<<"$sections"; then fault "$program is not stripped"; fi
  if missing=$(ldd "$exe" | grep 'not found'); then fault "$program: libraries not found: $missing"; fi
done

for size in 32 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/dev.orderstack.Quelmir.png"
  actual=$(identify -format '%m %wx%h' "$icon" 2>&1) || true
  [ "$actual" = "PNG ${size}x${size}" ] || fault "icon in ${size}x${size} is '$actual'"
done

desktop="$root/usr/share/applications/dev.orderstack.Quelmir.desktop"
metainfo="$root/usr/share/metainfo/dev.orderstack.Quelmir.metainfo.xml"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fault "desktop entry invalid: $out"
else
  echo "desktop-file-validate not installed: the desktop entry is not validated"
fi
grep -qx 'Exec=quelmir' "$desktop" || fault "the desktop entry does not start quelmir"
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fault "metainfo invalid: $out"
else
  echo "appstreamcli not installed: the metainfo is not validated"
fi
grep -qF '<launchable type="desktop-id">dev.orderstack.Quelmir.desktop</launchable>' "$metainfo" ||
  fault "the metainfo does not launch the packaged desktop entry"
grep -qF "<release version=\"$version\"" "$metainfo" || fault "the metainfo has no release $version"

# The Debian changelog's latest entry is the packaged version.
zcat "$root/usr/share/doc/orderstack/changelog.gz" >"$artifacts/changelog"
entry=$(dpkg-parsechangelog -l "$artifacts/changelog" -S Version)
[ "$entry" = "$version" ] || fault "the changelog's latest entry is $entry, the package $version"

# Manual pages: rendered without a groff warning, and every long option the program has is
# described. The simulator names its own options in --help; the viewer prints no help, so its
# options are read from where they are defined.
man_page() { zcat "$root/usr/share/man/man1/$1.1.gz"; }
for program in quelmir quelmir-sim; do
  warnings=$(man_page "$program" | groff -man -Tutf8 -ww -z 2>&1) || true
  [ -z "$warnings" ] || fault "$program(1) has groff warnings: $warnings"
  man_page "$program" | head -n 1 | grep -qF "\"Orderstack $version\"" ||
    fault "$program(1) does not name version $version: $(man_page "$program" | head -n 1)"
done
# described PROGRAM OPTIONS: each of OPTIONS (one a line) heads a paragraph of PROGRAM(1), that
# is, stands in the line after a .TP request.
described() {
  local program=$1 option heads
  # groff writes a hyphen in an option as \-.
  heads=$(man_page "$program" | sed 's/\\-/-/g' | awk 'head { print } { head = ($0 == ".TP") }')
  while read -r option; do
    grep -qE -- "(^| )$option( |\$)" <<<"$heads" || fault "$program(1) does not describe $option"
  done <<<"$2"
}
sim_help=$("$root/usr/bin/quelmir-sim" --help 2>&1) || fault "quelmir-sim --help failed: $sim_help"
grep -q -- '--scenario' <<<"$sim_help" || fault "quelmir-sim --help does not list --scenario"
sim_options=$(sed -n '/^Options:/,/^Scenario file/p' <<<"$sim_help" | grep -oE '^ +(-h,)? *--[a-z-]+' | grep -oE -- '--[a-z-]+')
viewer_options=$(grep -oE 'add_option\("--[a-z-]+' "$source/quelmir/src/config/args.cpp" | grep -oE -- '--[a-z-]+')
[ "$(wc -l <<<"$sim_options")" -ge 10 ] || fault "quelmir-sim --help lists too few options: $sim_options"
[ "$(wc -l <<<"$viewer_options")" -ge 5 ] || fault "no viewer options found in args.cpp: $viewer_options"
described quelmir-sim "$sim_options"
described quelmir "$viewer_options"

# --- The installed programs run from the scratch root.
begin_app_test "$artifacts" installed
start_sim "$root/usr/bin/quelmir-sim" "$SIM_OUT" "$SIM_ERR" --rate 50 ||
  fail "the installed quelmir-sim did not start listening"
start_xvfb

# --help prints nothing and opens the window with all defaults.
help_log="$artifacts/installed-help.log"
NO_COLOR=1 "$root/usr/bin/quelmir" --help >"$help_log" 2>&1 &
APP_PID=$!
wait_until 120 find_window 'Orderstack' || fault "quelmir --help opened no window titled 'Orderstack'"
grep -q 'Starting Quelmir GUI (GTK' "$help_log" || fault "quelmir --help did not log its start-up line"
kill "$APP_PID" 2>/dev/null || true
wait "$APP_PID" 2>/dev/null || true
APP_PID=

# The installed viewer shows its page, which it carries inside the executable, and streams from
# the installed simulator.
# shellcheck disable=SC2034  # the picture drawn() takes
SHOT="$artifacts/installed-aapl.png"
NO_COLOR=1 "$root/usr/bin/quelmir" --host 127.0.0.1 --port "$SIM_PORT" aapl >"$LOG" 2>&1 &
APP_PID=$!
if wait_until 120 find_window 'AAPL (simulated) Orderstack'; then
  wait_until 120 drawn || fault "the installed viewer drew no book and tape: $(drawn_counts)"
else
  fault "the installed viewer opened no window titled 'AAPL (simulated) Orderstack'; log: $(cat "$LOG")"
fi
stop_session

# --- lintian: errors fail, warnings and the rest are listed.
lintian_status=0
lintian --display-info "$deb" >"$artifacts/lintian.txt" 2>&1 || lintian_status=$?
echo "--- lintian $(lintian --version | awk '{ print $2 }') (exit $lintian_status)"
cat "$artifacts/lintian.txt"
if errors=$(grep '^E:' "$artifacts/lintian.txt"); then fault "lintian errors: $errors"; fi
echo "lintian: $(grep -c '^E:' "$artifacts/lintian.txt" || true) errors, $(grep -c '^W:' "$artifacts/lintian.txt" || true) warnings"

if [ ${#faults[@]} -gt 0 ]; then
  echo "FAILED: ${#faults[@]} fault(s) in $(basename "$deb"):" >&2
  printf '  - %s\n' "${faults[@]}" >&2
  exit 1
fi
echo "package test passed: $(basename "$deb"); artifacts in $artifacts"
