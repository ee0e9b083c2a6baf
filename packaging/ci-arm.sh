#!/usr/bin/env bash
# CI for the Raspberry Pi's architectures, arm64 and armhf, cross-built with Debian's
# cross compilers: each build's whole test suite under qemu-user, the three programs'
# files byte for byte against the amd64 build's (examples/same-bytes.sh), and each
# architecture's package, built the README's way and checked as the amd64 one is (its
# architecture and dependencies, hardened and stripped programs, lintian). Last,
# packaging/pi-station-test.sh runs the unit's command in an arm64 Debian root where this
# machine can make one.
#
# Run from the top of the source tree, as root, after the amd64 test build (build/release)
# and with what .ci/run installs: g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf,
# qemu-user-static, binfmt-support, googletest, and libc6 and libstdc++6 of arm64 and
# armhf (dpkg --add-architecture). Reads no input.
set -euo pipefail
cd "$(dirname "$0")/.."
. packaging/hardened.sh

arches=(arm64 armhf)
declare -A toolchain=([arm64]=cmake/aarch64-linux-gnu.cmake [armhf]=cmake/arm-linux-gnueabihf.cmake)
declare -A binfmt=([arm64]=qemu-aarch64 [armhf]=qemu-arm)
programs=(kolvert marune tessil)

fail() {
  echo "ci-arm: FAIL: $*" >&2
  exit 1
}
step() { echo "== ci-arm: $*"; }

for tool in aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ qemu-aarch64-static qemu-arm-static \
  update-binfmts dpkg-buildflags dpkg-deb lintian readelf; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -f /usr/src/googletest/CMakeLists.txt ] || fail "no GoogleTest sources (apt-get install googletest)"

step "qemu-user for the programs the tests start (binfmt_misc)"
# The tests start the programs themselves, and the Pi station's root runs its own: the
# kernel hands an ARM program to qemu. Without binfmt_misc there is no such test here.
if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
fi
if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
  echo "ci-arm: skipped: this machine has no binfmt_misc, so ARM programs cannot run here"
  exit 0
fi
for arch in "${arches[@]}"; do
  update-binfmts --enable "${binfmt[$arch]}" >/dev/null 2>&1 || true
  [ -e "/proc/sys/fs/binfmt_misc/${binfmt[$arch]}" ] ||
    fail "binfmt_misc has no ${binfmt[$arch]} (is qemu-user-static installed?)"
done

for arch in "${arches[@]}"; do
  step "the tests of the $arch build, under qemu-user"
  cmake --workflow --preset "$arch"
done

step "the same bytes on amd64, arm64 and armhf"
[ -x build/release/marune/marune ] || cmake --workflow --preset test
examples/same-bytes.sh build/release build/arm64 build/armhf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
for arch in "${arches[@]}"; do
  step "the $arch package, built the README's way"
  build=build/deb-$arch
  rm -rf "$build"
  DEB_HOST_ARCH=$arch CXXFLAGS="$(DEB_HOST_ARCH=$arch dpkg-buildflags --get CXXFLAGS) $(DEB_HOST_ARCH=$arch dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(DEB_HOST_ARCH=$arch dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -G Ninja --toolchain "${toolchain[$arch]}" -DCMAKE_BUILD_TYPE=Release \
    -DKIT_TESTS=OFF -DKIT_STATIC_RUNTIME=OFF >/dev/null
  cmake --build "$build" --target deb 2>&1 | tee "$work/build.log" >/dev/null
  ! grep -n 'warning:' "$work/build.log" || fail "the $arch build warns"
  debs=("$build"/brannox-tools_*_"$arch".deb)
  [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one ${arch} .deb in $build"
  deb=${debs[0]}
  [ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || fail "$deb is not Architecture: $arch"
  depends=$(dpkg-deb --field "$deb" Depends)
  for lib in libc6 libstdc++6; do
    [[ ",$depends" == *", $lib "* || ",$depends" == *",$lib "* ]] ||
      fail "the $arch package's Depends ($depends) lacks $lib"
  done
  rm -rf "$work/deb" && mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb"
  for prog in "${programs[@]}"; do
    elf=$work/deb/usr/bin/$prog
    header=$(readelf -hW "$elf")
    case $arch in
    arm64) grep -q 'Machine:.*AArch64' <<<"$header" || fail "$prog is no arm64 program" ;;
    armhf) grep -q 'Machine:.*ARM$' <<<"$header" || fail "$prog is no armhf program" ;;
    esac
    hardened "$elf" "$arch $prog"
  done
  # Lintian warns on standard error when it runs as root; its findings go to standard output.
  lint_status=0
  lint=$(lintian -I --pedantic "$deb" 2>"$work/lintian.err") || lint_status=$?
  [ -z "$lint" ] || fail "lintian -I --pedantic on the $arch package: $lint"
  [ "$lint_status" -eq 0 ] || fail "lintian ended with status $lint_status: $(cat "$work/lintian.err")"
  echo "ci-arm: $(basename "$deb"): Depends: $depends; lintian clean"
done

step "a Pi station: Debian's arm64 root with fbb and the arm64 package"
packaging/pi-station-test.sh --if-possible build/deb-arm64/brannox-tools_*_arm64.deb

step "all good"
