#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package as a user meets it: what lintian, the AppStream and
# desktop-entry validators and man say of it, what it holds, that its programs run
# from a plain unpacked copy, and, as root, that apt installs it and removes it
# without a trace.
#
#   scripts/check_package.sh build/release/lumirack_<version>_<arch>.deb
set -euo pipefail

deb=$(realpath "${1:?usage: $0 PACKAGE.deb}")
failures=0
fail() {
    echo "package check FAILED: $*" >&2
    failures=$((failures + 1))
}
ok() { echo "package check ok: $*"; }

work=$(mktemp -d)
installed_here=false
cleanup() {
    if $installed_here; then
        apt-get purge -y -q lumirack >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

version=$(dpkg-deb -f "$deb" Version)
case "$(basename "$deb")" in
"lumirack_${version}_$(dpkg-deb -f "$deb" Architecture).deb") ok "file name $(basename "$deb")" ;;
*) fail "file name $(basename "$deb") is not lumirack_${version}_<arch>.deb" ;;
esac

# Lintian: no errors; warnings and the rest are shown for whoever reads the log.
if lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1; then
    ok "lintian reports no errors"
else
    fail "lintian reports errors"
fi
grep -v 'running with root privileges' "$work/lintian" || true

root=$work/root
dpkg -x "$deb" "$root"

# The programs keep the allocator they were linked with (see CMakeLists.txt): a
# linker that dropped it would leave no other trace than a slower scan.
if dpkg-deb -f "$deb" Depends | grep -q 'libjemalloc2'; then
    ok "depends on libjemalloc2"
else
    fail "does not depend on libjemalloc2: $(dpkg-deb -f "$deb" Depends)"
fi

for path in usr/bin/lumirack usr/bin/lumirack-scan; do
    [ -x "$root/$path" ] || fail "/$path missing or not executable"
done
for path in usr/share/applications/lumirack.desktop usr/share/doc/lumirack/copyright \
    usr/share/doc/lumirack/changelog.gz usr/share/man/man1/lumirack.1.gz \
    usr/share/man/man1/lumirack-scan.1.gz; do
    [ -f "$root/$path" ] || fail "/$path missing"
done

# The icon at 32 x 32 and larger, each really of the size its folder names.
icons=$root/usr/share/icons/hicolor
larger=0
for icon in "$icons"/*/apps/lumirack.png; do
    [ -f "$icon" ] || continue
    size=$(basename "$(dirname "$(dirname "$icon")")")
    w=${size%x*}
    if ! file -b "$icon" | grep -q "^PNG image data, $w x ${size#*x},"; then
        fail "icon $size is $(file -b "$icon")"
    fi
    if [ "$w" -gt 32 ]; then larger=$((larger + 1)); fi
done
[ -f "$icons/32x32/apps/lumirack.png" ] || fail "no 32x32 icon"
[ "$larger" -gt 0 ] || fail "no icon larger than 32x32"

# Validators: clean means not even a hint.
desktop=$root/usr/share/applications/lumirack.desktop
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    ok "desktop-file-validate"
else
    fail "desktop-file-validate: $out"
fi
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ] || [ ! -f "${metainfo[0]}" ]; then
    fail "not exactly one AppStream metainfo file"
elif out=$(appstreamcli validate --no-net --explain "${metainfo[0]}" 2>&1) &&
    ! grep -q '^[EWI]:' <<<"$out"; then
    ok "appstreamcli validate $(basename "${metainfo[0]}")"
else
    fail "appstreamcli validate: $out"
fi
# The metainfo's id is its file name, and it names the desktop entry and the icon.
if [ -f "${metainfo[0]}" ]; then
    id=$(basename "${metainfo[0]}" .metainfo.xml)
    grep -q "<id>$id</id>" "${metainfo[0]}" || fail "metainfo id is not $id"
    grep -q '<launchable type="desktop-id">lumirack.desktop</launchable>' "${metainfo[0]}" ||
        fail "metainfo does not launch lumirack.desktop"
    name=$(sed -n 's/^Name=//p' "$desktop")
    grep -q "<name>$name</name>" "${metainfo[0]}" || fail "metainfo name is not the entry's $name"
fi

# The programs from the unpacked copy, on the machine's libraries and with no
# display: --version answers before any window is needed.
for program in lumirack lumirack-scan; do
    if out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$root/usr/bin/$program" --version 2>&1) && [ "$out" = "$program $version" ]; then
        ok "$program --version prints $out"
    else
        fail "$program --version printed '$out', not '$program $version'"
    fi
done

# The manual pages render without a warning and name every option --help names.
for program in lumirack lumirack-scan; do
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || continue
    if ! LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/page.err"; then
        fail "man -l $program.1: $(cat "$work/page.err")"
        continue
    fi
    if [ -s "$work/page.err" ]; then
        fail "man -l $program.1 warns: $(cat "$work/page.err")"
    fi
    sed -i 's/.\x08//g' "$work/page"
    grep -q '^NAME' "$work/page" || fail "$program.1 renders without a NAME section"
    for section in SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS'; do
        grep -q "^$section" "$work/page" || fail "$program.1 has no $section section"
    done
    options=$("$root/usr/bin/$program" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
    for option in $options; do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$work/page" ||
            fail "$program.1 does not name $option, which --help lists"
    done
    ok "man -l $program.1 renders and names $(echo $options | wc -w) options"
done

# Installed and removed by apt, as a user does; only root can, and only where the
# package is not installed already (a user's own copy is left alone).
if [ "$(id -u)" -ne 0 ]; then
    echo "package check skipped: apt-get install and purge need root"
elif dpkg-query -W -f='${Status}' lumirack 2>/dev/null | grep -q 'ok installed'; then
    echo "package check skipped: lumirack is already installed on this machine"
else
    apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
    installed_here=true
    if DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >"$work/apt" 2>&1; then
        ok "apt-get install $(basename "$deb")"
        dpkg-query -L lumirack >"$work/files"
        if out=$(lumirack-scan --version 2>&1) && [ "$out" = "lumirack-scan $version" ]; then
            ok "installed lumirack-scan on the PATH"
        else
            fail "installed lumirack-scan --version printed '$out'"
        fi
        man -w lumirack-scan >/dev/null 2>&1 || fail "man does not find the installed lumirack-scan(1)"
        if DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge lumirack >"$work/apt" 2>&1; then
            installed_here=false
            ok "apt-get purge lumirack"
        else
            fail "apt-get purge lumirack: $(cat "$work/apt")"
        fi
        status=$(dpkg-query -W -f='${Status}' lumirack 2>/dev/null || true)
        case "$status" in
        "" | *" not-installed") ;;
        *) fail "lumirack is '$status' after the purge" ;;
        esac
        # Every file is gone; a folder may stay only when something else is in it.
        left=0
        while IFS= read -r path; do
            case "$path" in /usr/*) ;; *) continue ;; esac
            if [ -d "$path" ]; then
                [ -n "$(ls -A "$path")" ] || {
                    fail "empty folder $path left behind"
                    left=$((left + 1))
                }
            elif [ -e "$path" ] || [ -L "$path" ]; then
                fail "$path left behind"
                left=$((left + 1))
            fi
        done <"$work/files"
        if [ "$left" -eq 0 ]; then ok "nothing of the package left under /usr"; fi
    else
        fail "apt-get install: $(cat "$work/apt")"
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "package check: $failures failure(s)" >&2
    exit 1
fi
echo "package check: all passed"
