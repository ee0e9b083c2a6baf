#!/usr/bin/env bash
# Builds the Debian package, checks what `cmake --install` and the package hold,
# installs the package with apt-get, runs the installed programs on copies of the
# installed examples, checks the manual pages with man and the whole package with
# lintian, checks MARUNE's systemd units with systemd-analyze and runs the unit's command
# on a board tree at /var/ax25/fbb (packaging/unit-run-test.sh), then enables the timer,
# removes, reinstalls and purges the package and checks that nothing of it is left. Last,
# packaging/nspawn-test.sh runs the timer's service under a booted systemd where this
# machine can, and says so where it cannot; there it also tests the upgrade from 1.0.0,
# built from its commit. A brannox-tools that was installed before is purged only in CI
# (CI set) or in a container; elsewhere the script refuses to go on.
#
# Run from the top of the source tree, as root, with the build's packages and
# dpkg-dev, man-db, groff, lintian, binutils and systemd installed (.ci/run does both).
# Reads no input.
set -euo pipefail
cd "$(dirname "$0")/.."
. packaging/hardened.sh
src=$(pwd)

pkg=brannox-tools
build=build/ci-deb
doc=/usr/share/doc/$pkg
programs=(kolvert marune tessil)
units=/usr/lib/systemd/system
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "ci-deb: FAIL: $*" >&2
  exit 1
}
step() { echo "== ci-deb: $*"; }

for tool in cmake cpack ninja dpkg-buildflags dpkg-deb apt-get man groff lintian gzip readelf \
  systemd-analyze unshare deb-systemd-helper; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step "build with the Debian build flags"
# hardening=+all adds bindnow to relro, fortify and the stack protector.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
rm -rf "$build"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF \
  -DKIT_STATIC_RUNTIME=OFF
cmake --build "$build" --target "${programs[@]}" man_pages installed_docs 2>&1 | tee "$work/build.log"
# Not one warning under the hardening flags.
! grep -n 'warning:' "$work/build.log" || fail "the build warns"

# What every install puts where, relative to the prefix.
expected=(
  bin/kolvert bin/marune bin/tessil
  share/man/man1/kolvert.1.gz share/man/man1/marune.1.gz share/man/man1/tessil.1.gz
  share/doc/$pkg/README.md share/doc/$pkg/changelog.gz share/doc/$pkg/NEWS.Debian.gz
  share/doc/$pkg/copyright share/$pkg/marune.cfg
  share/doc/$pkg/kolvert.md share/doc/$pkg/marune.md share/doc/$pkg/tessil.md
  share/doc/$pkg/console.md share/doc/$pkg/install.md
  share/doc/$pkg/examples/Brannox.Cfg share/doc/$pkg/examples/SWP.ID
  share/doc/$pkg/examples/marune.crontab
  share/doc/$pkg/examples/station/marune.cfg share/doc/$pkg/examples/station/marune.id
  share/doc/$pkg/examples/linux-station/marune.cfg share/doc/$pkg/examples/linux-station/marune.id
  share/doc/$pkg/examples/linux-station/log/fbblog26.23
  lib/systemd/system/marune.service lib/systemd/system/marune.timer
  lib/systemd/system/marune@.service lib/systemd/system/marune@.timer
  share/lintian/overrides/$pkg
)

step "cmake --install into a staging prefix"
cmake --install "$build" --prefix "$work/stage" >/dev/null
for f in "${expected[@]}"; do
  [ -f "$work/stage/$f" ] || fail "cmake --install did not install $f"
done
for prog in "${programs[@]}"; do
  [ -x "$work/stage/bin/$prog" ] || fail "bin/$prog is not executable"
done
[ -d "$work/stage/etc/marune" ] || fail "cmake --install did not make etc/marune"
[ -d "$work/stage/var/lib/marune" ] || fail "cmake --install did not make var/lib/marune"
[ -n "$(find "$work/stage/share/doc/$pkg/examples/station" -name 'fbblog.*')" ] ||
  fail "the example station has no log"

step "cpack -G DEB, through the deb target"
cmake --build "$build" --target deb
debs=("$build"/"$pkg"_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $build"
deb=$(realpath "${debs[0]}")
dpkg-deb --info "$deb"

version=$(dpkg-deb --field "$deb" Version)
logged=$(zcat "$work/stage/share/doc/$pkg/changelog.gz" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
[ "$version" = "$logged" ] ||
  fail "package version $version, but packaging/debian/changelog starts with $logged"
[ "$(zcat "$work/stage/share/doc/$pkg/NEWS.Debian.gz" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')" = "$version" ] ||
  fail "NEWS.Debian has no entry for $version"
[[ ",$(dpkg-deb --field "$deb" Depends)," == *", ucf,"* || ",$(dpkg-deb --field "$deb" Depends)," == *",ucf,"* ]] ||
  fail "the package does not depend on ucf"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libstdc++6; do
  [[ ",$depends" == *", $lib "* || ",$depends" == *",$lib "* ]] ||
    fail "Depends ($depends) lacks $lib"
done
contents=$(dpkg-deb --contents "$deb")
for f in "${expected[@]}"; do
  grep -q " \./usr/$f\$" <<<"$contents" || fail "the package lacks /usr/$f"
done

# The settings are made at install (marune --init, ucf): the package holds their folder.
! grep ' \./etc/marune/.' <<<"$contents" || fail "the package holds a file in /etc/marune"
grep -q '^drwxr-xr-x root/root .* \./etc/marune/$' <<<"$contents" || fail "the package lacks /etc/marune/"
# The state folder, empty and root's, as StateDirectory= makes it: a run by hand before
# the timer's first finds it.
grep -q '^drwxr-xr-x root/root .* \./var/lib/marune/$' <<<"$contents" ||
  fail "the package lacks the state folder /var/lib/marune, mode 0755, root's"
! grep ' \./var/lib/marune/.' <<<"$contents" || fail "the state folder is not empty"

step "no conffile; the maintainer scripts"
dpkg-deb -e "$deb" "$work/control"
[ ! -e "$work/control/conffiles" ] || fail "the package has conffiles: $(cat "$work/control/conffiles")"
grep -q '^ *ucf "$new" "$cfg"$' "$work/control/postinst" || fail "postinst does not hand the settings to ucf"
grep -q 'ucf --purge' "$work/control/postrm" || fail "postrm does not purge the settings from ucf"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "the package has no executable $script"
  sh -n "$work/control/$script" || fail "$script is no shell script"
done
grep -q 'deb-systemd-helper update-state marune.timer' "$work/control/postinst" ||
  fail "postinst does not hand the timer to deb-systemd-helper"
grep -q 'deb-systemd-helper purge marune.timer' "$work/control/postrm" ||
  fail "postrm does not purge the timer's state"
# An upgrade stops no run: the service is never stopped or restarted, the timer only
# restarted after an upgrade.
! grep -n 'marune\.service\|marune@\.service' "$work/control/postinst" "$work/control/prerm" ||
  fail "a maintainer script stops or starts the service"
grep -q 'deb-systemd-invoke restart marune.timer' "$work/control/postinst" ||
  fail "postinst does not restart the timer after an upgrade"

step "lintian's manual page checks"
# Lintian warns on standard error when it runs as root; its findings go to standard output.
lint_status=0
lint=$(lintian --check-part documentation/manual --info --display-experimental --pedantic \
  "$deb" 2>"$work/lintian.err") || lint_status=$?
[ -z "$lint" ] || fail "lintian on the manual pages: $lint"
[ "$lint_status" -eq 0 ] || fail "lintian ended with status $lint_status: $(cat "$work/lintian.err")"

step "lintian -I --pedantic on the whole package"
# Only what the package's own overrides (each with its reason) do not cover may show.
lint_status=0
lint=$(lintian -I --pedantic "$deb" 2>"$work/lintian.err") || lint_status=$?
[ -z "$lint" ] || fail "lintian -I --pedantic: $lint"
[ "$lint_status" -eq 0 ] || fail "lintian ended with status $lint_status: $(cat "$work/lintian.err")"

step "the programs: hardened, stripped, no .comment"
mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb"
for prog in "${programs[@]}"; do
  hardened "$work/deb/usr/bin/$prog" "$prog"
done
[ "$(dpkg-deb --field "$deb" Suggests)" = fbb ] || fail "the package does not suggest fbb"

step "lintian finds the copyright file"
lint_status=0
lint=$(lintian --tags no-copyright-file,copyright-file-contains-full-gpl-license \
  "$deb" 2>"$work/lintian.err") || lint_status=$?
[ -z "$lint" ] || fail "lintian on the copyright file: $lint"
[ "$lint_status" -eq 0 ] || fail "lintian ended with status $lint_status: $(cat "$work/lintian.err")"

step "apt-get install ./$(basename "$deb")"
# dpkg's state of the package: empty or "... not-installed" when it knows nothing of it.
known() {
  local state
  state=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null) || return 1
  [[ "$state" != *not-installed ]]
}
# A package installed from before is a station's: purged only on a CI machine or in a
# container, never on a sysop's.
if known; then
  if [ -z "${CI:-}" ] && ! systemd-detect-virt --container --quiet 2>/dev/null; then
    fail "$pkg is installed on this machine, and the test would purge it with its settings and state; run it in CI (CI=1) or a container"
  fi
  echo "ci-deb: $pkg is on this machine from before; purging it first"
  dpkg --purge "$pkg"
fi
# Minimal images keep documentation out (dpkg path-exclude); this package's own
# manual pages and examples are what is tested, so they are let in.
(cd "$(dirname "$deb")" && apt-get install -y \
  -o Dpkg::Options::="--path-include=/usr/share/man/man1/kolvert.1.gz" \
  -o Dpkg::Options::="--path-include=/usr/share/man/man1/marune.1.gz" \
  -o Dpkg::Options::="--path-include=/usr/share/man/man1/tessil.1.gz" \
  -o Dpkg::Options::="--path-include=$doc/*" \
  -o Dpkg::Options::="--path-include=/usr/share/lintian/overrides/$pkg" \
  "./$(basename "$deb")")

installed=$(dpkg-query -L "$pkg")
# The package's files and links, without its directories.
packaged=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
for f in "${expected[@]}"; do
  grep -Fqx "/usr/$f" <<<"$installed" || fail "dpkg does not list /usr/$f"
  [ -f "/usr/$f" ] || fail "/usr/$f is not installed"
done
for prog in "${programs[@]}"; do
  [ "$(command -v "$prog")" = "/usr/bin/$prog" ] || fail "$prog is not /usr/bin/$prog on PATH"
done

# Runs a command with its exit status in $status, without stopping the script.
run() {
  status=0
  "$@" || status=$?
}

step "tessil on a copy of the installed ID file"
mkdir "$work/tessil" && cd "$work/tessil"
cp "$doc/examples/SWP.ID" .
run tessil SWP.ID 5 </dev/null >out 2>&1
[ "$status" -eq 0 ] || fail "tessil SWP.ID 5 ended with status $status: $(cat out)"
[ "$(wc -l <SWP.ID)" -eq 7 ] || fail "the trimmed ID file does not hold 2 + 5 lines"
[ "$(head -n 1 SWP.ID)" = $'#  This a Id file for Brannox made by Vostik\\Hadrel\r' ] ||
  fail "the trimmed ID file lacks its header"
[ "$(tail -n 5 SWP.ID)" = "$(tail -n 5 "$doc/examples/SWP.ID")" ] ||
  fail "the trimmed ID file does not end with the last 5 entries"

step "marune test on a copy of the installed example station"
cp -r "$doc/examples/station" "$work/station" && cd "$work/station"
cp marune.id "$work/marune.id.before"
run env KIT_NO_DELAY=1 marune test </dev/null >out 2>&1
[ "$status" -eq 0 ] || fail "marune test ended with status $status: $(cat out)"
[ ! -s out ] || fail "marune test printed something: $(cat out)"
cmp -s marune.id "$work/marune.id.before" || fail "marune test changed the week file"
# The example's settings name the report and the notice file in the station folder.
for f in report.imp notices.imp; do
  [ -s "$f" ] || fail "marune test wrote no $f"
  [ "$(tail -n 1 "$f")" = $'/EX\r' ] || fail "$f does not end with /EX"
done
grep -q '^Number of Connects  = ' report.imp || fail "the report has no totals"
week=$(head -n 1 marune.id | tr -d '\r')
run marune </dev/null >out 2>&1
[ "$status" -eq 0 ] || fail "marune ended with status $status: $(cat out)"
[ "$(head -n 1 marune.id | tr -d '\r')" = "$((week + 1))" ] ||
  fail "a normal run did not advance week $week"

step "kolvert /? and a table session, keys from a pipe"
mkdir "$work/kolvert" && cd "$work/kolvert"
run env KIT_NO_DELAY=1 KIT_SCREEN_DUMP="$work/kolvert/help.dump" kolvert /? \
  < <(printf '\r') >out 2>&1
[ "$status" -eq 1 ] || fail "kolvert /? ended with status $status, not 1: $(cat out)"
[ "$(tail -n 1 help.dump)" = "cursor 1 1" ] || fail "KIT_SCREEN_DUMP: no cleared screen"
cp "$doc/examples/Brannox.Cfg" .
run env KIT_NO_DELAY=1 kolvert Brannox.Cfg < <(printf 'q\r') >out 2>&1
[ "$status" -eq 0 ] || fail "kolvert Brannox.Cfg, Q ended with status $status: $(cat out)"
cmp -s Brannox.Cfg "$doc/examples/Brannox.Cfg" || fail "quitting changed the file"
run env KIT_NO_DELAY=1 kolvert Brannox.Cfg < <(printf 's\rq\r') >out 2>&1
[ "$status" -eq 0 ] || fail "kolvert Brannox.Cfg, S Q ended with status $status: $(cat out)"
grep -q $'^\\*\\*\\*\r$' Brannox.Cfg || fail "the saved file lacks its *** line"
cmp -s Brannox.Cfg "$doc/examples/Brannox.Cfg" || fail "a save of the unchanged example changed it"
cd "$work"

step "groff -ww on the manual pages, and man --warnings on the installed ones"
for prog in "${programs[@]}"; do
  warnings=$(groff -man -Tutf8 -ww -z "$src/man/$prog.1" 2>&1)
  [ -z "$warnings" ] || fail "groff -ww man/$prog.1: $warnings"
  ! grep -n $'\f' "$src/man/$prog.1" || fail "man/$prog.1 holds a form feed"
done
for prog in "${programs[@]}"; do
  page=/usr/share/man/man1/$prog.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings -l $page: $warnings"
  [ "$(man -w "$prog")" = "$page" ] || fail "man $prog does not find $page"
  shown=$(MANPAGER=cat MANWIDTH=80 man "$prog" 2>&1) || fail "man $prog: $shown"
  grep -q '^EXIT STATUS' <<<"$shown" || fail "man $prog shows no EXIT STATUS section"
done

step "marune --station on a copy of the installed Linux example, as the timer runs it"
cp -r "$doc/examples/linux-station" "$work/lstation"
cd /
run marune --station "$work/lstation" </dev/null >"$work/out" 2>&1
[ "$status" -eq 0 ] || fail "marune --station ended with status $status: $(cat "$work/out")"
[ ! -s "$work/out" ] || fail "a good run without a terminal printed: $(cat "$work/out")"
grep -q $'^Yapp list for week 23\r$' "$work/lstation/mail.in" || fail "no report of week 23"
run marune -C "$work/lstation" </dev/null >"$work/out" 2>&1
[ "$status" -eq 0 ] || fail "marune -C, nothing new, ended with status $status: $(cat "$work/out")"
[ ! -s "$work/out" ] || fail "a run with nothing new printed: $(cat "$work/out")"
cd "$work"

step "the units: Documentation=, capabilities, system-call filter, journal name"
for unit in "$units"/marune.service "$units"/marune.timer "$units"/marune@.service "$units"/marune@.timer; do
  for url in $(sed -n 's/^Documentation=//p' "$unit"); do
    case $url in
    file:*) [ -f "${url#file:}" ] || fail "$(basename "$unit"): Documentation= $url does not exist" ;;
    man:*) page=${url#man:} && man -w "${page%(*}" >/dev/null || fail "$(basename "$unit"): no $url" ;;
    *) fail "$(basename "$unit"): Documentation= $url is no installed file" ;;
    esac
  done
done
for unit in "$units/marune.service" "$units/marune@.service"; do
  name=$(basename "$unit")
  grep -qx 'CapabilityBoundingSet=CAP_CHOWN CAP_FOWNER' "$unit" ||
    fail "$name does not keep chown and fowner alone, which a whole save needs"
  grep -qx 'SystemCallFilter=@chown' "$unit" || fail "$name's filter does not allow chown"
  grep -qx 'SyslogIdentifier=marune-run' "$unit" ||
    fail "$name's output goes under the name of its system log line"
done
grep -qx 'StateDirectory=marune' "$units/marune.service" || fail "marune.service has no StateDirectory=marune"
grep -q '^/var/lib/marune/$' /etc/marune/marune.cfg || fail "the settings' week folder is not /var/lib/marune/"
# No board set up here: the placeholders, which stop a run and a dry run with 5 and say so.
if [ ! -e /etc/ax25/fbb/fbb.conf ]; then
  cmp -s /etc/marune/marune.cfg "/usr/share/$pkg/marune.cfg" ||
    fail "without the board's fbb.conf the settings are not the shipped form"
  for dry in "" -n; do
    run marune -C /etc/marune $dry </dev/null >"$work/out" 2>&1
    [ "$status" -eq 5 ] || fail "marune -C /etc/marune $dry with the placeholders: status $status"
    grep -q 'The board has not started yet (no /etc/ax25/fbb/fbb.conf): start fbb once' "$work/out" ||
      fail "marune -C /etc/marune $dry before the board's first start: $(cat "$work/out")"
  done
fi

step "the installed manuals' links lead to installed files"
for md in "$doc"/*.md; do
  for link in $(grep -o '](\([^)#]*\)' "$md" | sed 's/^](//'); do
    case $link in http*:* | mailto:*) continue ;; esac
    [ -e "$doc/$link" ] || fail "$(basename "$md") links to $link, which is not installed"
  done
done

step "the unit's command on a board tree at /var/ax25/fbb, in a mount namespace"
(cd "$src" && packaging/unit-run-test.sh) || fail "packaging/unit-run-test.sh"

step "systemd-analyze verify and security on the units"
for unit in marune.service marune.timer marune@.service marune@.timer; do
  [ "$(stat -c %a "$units/$unit")" = 644 ] || fail "$units/$unit is not mode 644"
done
# A template is checked through an instance: the Linux example's copy as its station.
mkdir "$work/units"
instance=$(systemd-escape --path "$work/lstation")
cp "$units/marune@.service" "$work/units/marune@$instance.service"
cp "$units/marune@.timer" "$work/units/marune@$instance.timer"
systemd-analyze verify "$units/marune.timer" "$units/marune.service" \
  "$work/units/marune@$instance.timer" "$work/units/marune@$instance.service" ||
  fail "systemd-analyze verify on the units"
for unit in "$units/marune.service" "$work/units/marune@$instance.service"; do
  systemd-analyze security --offline=yes --threshold=20 "$unit" >"$work/security" 2>&1 ||
    fail "systemd-analyze security rates $(basename "$unit") above 2.0: $(tail -n 1 "$work/security")"
  tail -n 1 "$work/security"
done
# Installed means not enabled: no timer starts before the sysop enables it.
[ -z "$(find /etc/systemd/system -name 'marune*' 2>/dev/null)" ] || fail "a unit is enabled"

# What the timer leaves where systemd keeps its state: links, masks, deb-systemd-helper's
# notes, the timer's stamp.
traces() {
  find /etc/systemd/system /var/lib/systemd /var/lib/marune \
    \( -name '*marune*' -o -lname '*marune*' \) 2>/dev/null | sort
}
enabled() { [ -L /etc/systemd/system/timers.target.wants/marune.timer ]; }
reinstall() {
  (cd "$(dirname "$deb")" && apt-get install -y "./$(basename "$deb")" >/dev/null)
}

step "enable the timer, apt-get remove, reinstall: the timer stays as the sysop left it"
systemctl enable marune.timer
enabled || fail "systemctl enable made no link"
# The stamp a run of the timer leaves, and a state folder with what a run writes.
mkdir -p /var/lib/systemd/timers /var/lib/marune
touch /var/lib/systemd/timers/stamp-marune.timer /var/lib/marune/marune.id
apt-get remove -y "$pkg"
while read -r path; do
  [ "$path" = /etc/marune/marune.cfg ] && continue
  [ ! -e "$path" ] || fail "$path is left after apt-get remove"
done <<<"$packaged"
[ ! -e "$doc" ] || fail "$doc is left after apt-get remove"
[ -f /etc/marune/marune.cfg ] || fail "apt-get remove took the settings"
[ "$(readlink /etc/systemd/system/marune.timer)" = /dev/null ] ||
  fail "the removed timer is not masked"
reinstall
enabled || fail "the reinstalled timer is not enabled as it was"
[ ! -e /etc/systemd/system/marune.timer ] || fail "the reinstalled timer is still masked"
systemctl disable marune.timer
apt-get remove -y "$pkg" >/dev/null
reinstall
! enabled || fail "the reinstalled timer is enabled, though the sysop disabled it"
systemctl enable marune.timer

step "dpkg --purge: no link, stamp, state or settings left"
dpkg --purge "$pkg"
! known || fail "dpkg still knows $pkg after the purge"
[ -z "$(traces)" ] || fail "left after the purge: $(traces)"
[ ! -e /etc/marune ] || fail "/etc/marune is left after the purge"

step "brannox-tools 1.0.0, built from its commit as its README built it, for the upgrade"
# Only where a container can run the upgrade; a clone without that commit (a shallow one)
# says so and tests no upgrade.
old_deb=
if command -v systemd-nspawn >/dev/null && git -C "$src" cat-file -e 3e109eb^{commit} 2>/dev/null; then
  mkdir "$work/old"
  git -C "$src" archive 3e109eb | tar -x -C "$work/old"
  (cd "$work/old" &&
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF \
      -DKIT_STATIC_RUNTIME=OFF &&
    cmake --build build/deb --target deb) >"$work/old.log" 2>&1 ||
    fail "building 1.0.0: $(tail -n 20 "$work/old.log")"
  old_deb=$(echo "$work"/old/build/deb/"$pkg"_1.0.0_*.deb)
  [ -f "$old_deb" ] || fail "no package of 1.0.0 was built"
else
  echo "ci-deb: no systemd-nspawn, or no commit 3e109eb in this clone: the upgrade from 1.0.0 is not tested"
fi

step "Debian's own systemd in a container, where this machine can run one"
# CI makes the container root where it can (a few minutes), removes it at the end, and
# says so where it cannot.
(cd "$src" && BRANNOX_NSPAWN=${BRANNOX_NSPAWN:-1} packaging/nspawn-test.sh --if-possible "$deb" $old_deb) ||
  fail "packaging/nspawn-test.sh"

step "all good"
