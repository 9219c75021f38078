#!/usr/bin/env bash
# Makes the .deb from a built tree and checks it the way a user's machine would meet it: lintian
# (errors fail, everything else is shown), the exact list of files it installs, the desktop entry,
# the AppStream metainfo, the man pages (rendered without a warning, and naming every option the
# programs' --help shows), the Depends that dpkg-shlibdeps found, and the unpacked programs run.
#   scripts/check-package.sh [BUILD_DIR]     (default: build-test)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-test}
umask 022
export LC_ALL=C.UTF-8
failures=0
fail() {
  echo "check-package: FAIL: $*" >&2
  failures=$((failures + 1))
}

out="$build/package"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "check-package: expected one .deb in $out" >&2; exit 1; }
deb=${debs[0]}
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
echo "== Package $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Section Depends Recommends Suggests Installed-Size

echo "== lintian"
# Errors fail; warnings, notes and pedantic hints are shown. Root is what CI runs as; lintian's
# remark about that says nothing about the package.
lint_status=0
lint=$(lintian --fail-on error --display-info --pedantic "$deb" 2>&1) || lint_status=$?
grep -v "running with root privileges" <<<"$lint" || true
echo "lintian: $(grep -c '^E:' <<<"$lint" || true) error(s), $(grep -c '^W:' <<<"$lint" || true) warning(s)"
[ "$lint_status" -eq 0 ] || fail "lintian reports errors (exit $lint_status)"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6; do
  [[ ",$depends," == *", $lib "* || ",$depends," == *",$lib "* ]] || fail "Depends lacks $lib: $depends"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
# ISA-L (crc32c) is linked into the engine but lands in a program only once that program uses it;
# from then on the package must depend on it.
for program in tarvik tarvik-linux; do
  if objdump -p "$root/usr/bin/$program" | grep -q 'NEEDED *libisal\.so'; then
    [[ ",$depends," == *", libisal2 "* || ",$depends," == *",libisal2 "* ]] ||
      fail "$program links libisal but Depends lacks libisal2: $depends"
  fi
done

echo "== Files"
share=usr/share
expected=(
  usr/bin/tarvik
  usr/bin/tarvik-linux
  $share/applications/example.velmora.TarvikLinux.desktop
  $share/metainfo/example.velmora.TarvikLinux.metainfo.xml
  $share/icons/hicolor/scalable/apps/tarvik-linux.svg
  $share/man/man1/tarvik.1.gz
  $share/man/man1/tarvik-linux.1.gz
  $share/doc/$name/copyright
  $share/doc/$name/changelog.gz
  $share/lintian/overrides/$name
)
icon_sizes=(16 32 48 64 128 256)
for size in "${icon_sizes[@]}"; do
  expected+=("$share/icons/hicolor/${size}x${size}/apps/tarvik-linux.png")
done
actual=$(cd "$root" && find . -type f -printf '%P\n' | sort)
printf '%s\n' "$actual"
if [ "$actual" != "$(printf '%s\n' "${expected[@]}" | sort)" ]; then
  fail "the files differ from the expected list:"
  diff <(printf '%s\n' "${expected[@]}" | sort) <(printf '%s\n' "$actual") >&2 || true
fi
for program in tarvik tarvik-linux; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
done
# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in "${icon_sizes[@]}"; do
  png="$root/$share/icons/hicolor/${size}x${size}/apps/tarvik-linux.png"
  [ -f "$png" ] || continue
  read -r -a dims <<<"$(od -An -tu1 -j16 -N8 "$png")"
  width=$(((dims[2] << 8) | dims[3]))
  height=$(((dims[6] << 8) | dims[7]))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
    fail "icon ${size}x${size} is ${width}x${height}"
done

echo "== Desktop entry and metainfo"
desktop="$root/$share/applications/example.velmora.TarvikLinux.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tarvik-linux %F' "$desktop" || fail "the desktop entry does not start tarvik-linux"
grep -qx 'Icon=tarvik-linux' "$desktop" || fail "the desktop entry names another icon"
appstreamcli validate --no-net "$root/$share/metainfo/example.velmora.TarvikLinux.metainfo.xml" ||
  fail "appstreamcli validate"

echo "== Man pages"
for page in tarvik tarvik-linux; do
  file="$root/$share/man/man1/$page.1.gz"
  [ -f "$file" ] || continue
  warnings=$(MANWIDTH=80 man -l --warnings "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  zcat "$file" | grep -q "^\.SH NAME" || fail "man $page has no NAME"
done

# Every option the help of tarvik and of each of its commands shows is in the man page.
tarvik="$root/usr/bin/tarvik"
man_source=$(zcat "$root/$share/man/man1/tarvik.1.gz" | sed 's/\\-/-/g')
commands=$("$tarvik" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || fail "tarvik --help lists no commands"
for command in "" $commands; do
  # shellcheck disable=SC2086
  help=$("$tarvik" $command --help) || fail "tarvik $command --help exits with $?"
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -q -- "$option" <<<"$man_source" || fail "man tarvik does not mention $option of tarvik $command"
  done
  if [ -n "$command" ]; then
    grep -Eq "^\.BI? $command( |$)" <<<"$man_source" ||
      fail "man tarvik does not describe the command $command"
  fi
done

# Every exit status the tool can end with is explained in the man page's EXIT STATUS.
exit_statuses=$(sed -n 's/^inline constexpr int kExit[A-Za-z]* = \([0-9]*\);.*/\1/p' src/cli/exit_codes.h)
[ -n "$exit_statuses" ] || fail "src/cli/exit_codes.h names no exit status"
exit_section=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' <<<"$man_source")
for status in $exit_statuses; do
  grep -qx "\.B $status" <<<"$exit_section" || fail "man tarvik does not explain exit status $status"
done

echo "== The unpacked programs"
got=$("$tarvik" --version)
[ "$got" = "tarvik $version" ] || fail "tarvik --version prints '$got', not 'tarvik $version'"
got=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/tarvik-linux" --version 2>/dev/null)
[ "$got" = "tarvik-linux $version" ] || fail "tarvik-linux --version prints '$got'"
echo "tarvik --version: $("$tarvik" --version); tarvik-linux --version: $got"

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed for $deb" >&2
  exit 1
fi
echo "check-package: $deb passed"
