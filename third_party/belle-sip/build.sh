#!/usr/bin/env bash
# Builds the phone's private copy of belle-sip, the SIP stack under liblinphone: Debian's own
# source of the installed version with the patches of this folder on top, so that Halcyra gets the
# fixes without replacing the library the rest of the system uses. The result is one file,
# OUT_DIR/lib/libbellesip.so.1, which the phone loads in place of Debian's (same soname, same
# interface). Nothing is done when OUT_DIR already holds a build of the same version and patches.
#
#   bash third_party/belle-sip/build.sh OUT_DIR
#
# Needs the deb-src entry and the build packages that scripts/deps.sh installs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)

version=$(dpkg-query -W -f='${Version}' libbellesip1 2>/dev/null) ||
	{ echo "belle-sip: libbellesip1 is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
# The patches and this script decide the build as much as the version does.
stamp="$version $(cat "$here"/*.patch "$0" | sha256sum | cut -d' ' -f1)"

exec {lock}>"$out/.lock"
flock "$lock"
if [ -f "$out/lib/libbellesip.so.1" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
	exit 0
fi

echo "belle-sip: building the private copy of $version"
rm -rf "$out/source" "$out/build" "$out/lib" "$out/stamp"
mkdir -p "$out/source"
(
	cd "$out/source"
	apt-get source --download-only -q "belle-sip=$version" >"$out/fetch.log" 2>&1 || {
		cat "$out/fetch.log" >&2
		echo "belle-sip: the source of $version is not available: is the deb-src entry there (scripts/deps.sh)?" >&2
		exit 1
	}
	dpkg-source -x -q ./*.dsc tree >/dev/null
	for patch in "$here"/*.patch; do
		patch -s -p1 -d tree <"$patch" ||
			{ echo "belle-sip: $(basename "$patch") does not apply to $version" >&2; exit 1; }
	done
)
upstream=${version%%+*}
upstream=${upstream%%-*}
# Debian's own options (debian/rules), without tests and the static library.
cmake -S "$out/source/tree" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_C_FLAGS="-O2 -g0" -DCMAKE_CXX_FLAGS="-O2 -g0" -DCMAKE_SKIP_RPATH=ON \
	-DENABLE_TESTS=OFF -DENABLE_STATIC=OFF -DENABLE_MDNS=ON -DENABLE_STRICT=OFF \
	-DDEB_VERSION_UPSTREAM="$upstream" >"$out/configure.log" 2>&1 ||
	{ tail -n 30 "$out/configure.log" >&2; exit 1; }
cmake --build "$out/build" -j "$(nproc)" >"$out/build.log" 2>&1 || { tail -n 30 "$out/build.log" >&2; exit 1; }
mkdir -p "$out/lib"
cp "$out/build/src/libbellesip.so.1" "$out/lib/"
rm -rf "$out/build" "$out/source"
echo "$stamp" >"$out/stamp"
echo "belle-sip: built $out/lib/libbellesip.so.1"
