#!/usr/bin/env bash
# Builds what the Windows plug-in and its tests need of Pidgin for Windows,
# for i686-w64-mingw32, from Debian's source packages: libffi, pcre2,
# libintl (gettext's), GLib, libxml2, libpurple, the GTK 2 stack and
# Pidgin itself (pidgin.dll, pidgin.exe), into a cache folder outside the
# clone named by the source packages' versions and this script, so that a
# machine builds them once. Prints that folder, whose `prefix/` holds the
# headers, import libraries and pkg-config files, and `pidgin/` a folder
# laid out like Pidgin for Windows' own install. Exits 1 with the reason on
# stderr where they cannot be built (no source package to be had).
#
#   tools/windows-pidgin-dependencies.sh           build where missing, print the folder
#   tools/windows-pidgin-dependencies.sh --cached  print the folder only if built
#
# The cache is QUIPCAST_CACHE (default ~/.cache/quipcast); `windows-pidgin/current`
# there points at the newest build, where the windows-x86 preset looks.
set -euo pipefail

host=i686-w64-mingw32
cache=${QUIPCAST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quipcast}/windows-pidgin
script=$(readlink -f "$0")
jobs=${JOBS:-$(nproc)}

# Each source package, and the folder dpkg-source unpacks it into.
sources=(libffi pcre2 gettext glib2.0 libxml2 pidgin
  pixman libpng1.6 fribidi harfbuzz cairo pango1.0 gdk-pixbuf at-spi2-core gtk+2.0)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

fail() {
  echo "windows-pidgin-dependencies: $*" >&2
  exit 1
}

# apt-get source needs deb-src entries; the configured sources have deb
# entries only. One is written beside each, for the same archive.
add_source_entries() {
  local file name
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    name=$(basename "$file" .sources)
    [[ $name == quipcast-src-* ]] && continue
    grep -q '^Types:.*deb-src' "$file" && continue
    sed 's/^Types: *deb$/Types: deb-src/' "$file" |
      "${as_root[@]}" tee "/etc/apt/sources.list.d/quipcast-src-$name.sources" >/dev/null
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      "${as_root[@]}" tee /etc/apt/sources.list.d/quipcast-src-list.list >/dev/null
  fi
  "${as_root[@]}" apt-get update -q >&2 || fail "apt-get update failed"
}

# The version of each that apt-get source would fetch, from the lists (no
# download), one "package version" a line; fails where one has none.
versions() {
  local listed package version
  listed=$(apt-get source --print-uris -qq "${sources[@]}" 2>/dev/null) || return 1
  for package in "${sources[@]}"; do
    version=$(awk -v name="${package}_" '$2 ~ /\.dsc$/ && index($2, name) == 1 {
      print substr($2, length(name) + 1, length($2) - length(name) - 4); exit }' <<<"$listed")
    [ -n "$version" ] || return 1
    echo "$package $version"
  done
}

package_versions=$(versions) || {
  [ "${1:-}" = --cached ] && exit 1
  add_source_entries
  package_versions=$(versions) || fail "no source package of ${sources[*]} to be had from the configured apt sources"
}
key=$( (echo "$package_versions"; sha256sum <"$script"; $host-gcc-win32 -dumpfullversion) |
  sha256sum | cut -c1-16)
root=$cache/$key

finish() {
  ln -sfn "$key" "$cache/current"
  echo "$root"
  exit 0
}

[ -f "$root/done" ] && finish
[ "${1:-}" = --cached ] && exit 1

mkdir -p "$cache"
# Several clones on one machine may start this at once: one builds.
exec 9>"$cache/lock"
flock 9
[ -f "$root/done" ] && finish

start=$(date +%s)
"$(dirname "$script")/install-dependencies.sh" >&2

# A build cut short goes on from its last finished step.
prefix=$root/prefix
work=$root/work
src=$work/src
build=$work/build
mkdir -p "$prefix" "$src" "$build" "$root/steps"
log=$root/build.log

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig
export PKG_CONFIG_PATH=
export CC=$host-gcc-win32 CXX=$host-g++-win32
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
# meson runs its checks' programs under Wine, in a prefix of this build's own
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
export WINEPATH="Z:\\usr\\lib\\gcc\\$host\\12-win32;Z:$(echo "$prefix/bin" | tr / '\\')"
unset DISPLAY
trap 'wineserver -k 2>/dev/null || true' EXIT

step() { # name command...: logged and timed; stops at the first failure
  local name=$1 began
  shift
  [ -f "$root/steps/$name" ] && return 0
  began=$(date +%s)
  echo "== $name" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    tail -30 "$log" >&2
    fail "$name failed (the whole log: $log)"
  fi
  echo "$name: $(($(date +%s) - began)) s" | tee -a "$root/times" >&2
  touch "$root/steps/$name"
}

unpack() {
  rm -rf "$src" && mkdir -p "$src" && cd "$src"
  local package
  for package in "${sources[@]}"; do
    apt-get source --download-only -q "$package"
  done
  for dsc in *.dsc; do dpkg-source -x --skip-patches "$dsc"; done
}

source_of() { # the unpacked folder of a source package
  local dsc version
  dsc=$(ls "$src/$1"_*.dsc)
  version=$(sed -n 's/^Version: *//p' "$dsc" | head -1)
  version=${version#*:}
  echo "$src/$1-${version%-*}"
}

cross_file() {
  cat >"$work/cross.ini" <<EOF
[binaries]
c = '$CC'
cpp = '$CXX'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'
exe_wrapper = 'wine'

[properties]
pkg_config_libdir = '$PKG_CONFIG_LIBDIR'

[built-in options]
c_args = ['-I$prefix/include']
cpp_args = ['-I$prefix/include']
c_link_args = ['-L$prefix/lib']
cpp_link_args = ['-L$prefix/lib']

[host_machine]
system = 'windows'
cpu_family = 'x86'
cpu = 'i686'
endian = 'little'
EOF
}

with_meson() { # name source-folder options...
  local name=$1 folder=$2
  shift 2
  rm -rf "${build:?}/$name"
  meson setup "$build/$name" "$folder" --cross-file "$work/cross.ini" --prefix="$prefix" \
    --buildtype=release --default-library=shared --wrap-mode=nodownload "$@"
  ninja -C "$build/$name" -j"$jobs" install
}

with_configure() { # name source-folder subfolder options...: make in the subfolder only
  local name=$1 folder=$2 subfolder=$3
  shift 3
  rm -rf "${build:?}/$name" && mkdir -p "$build/$name"
  (cd "$build/$name" &&
    "$folder/configure" -q --host=$host --prefix="$prefix" --disable-static --enable-shared "$@" &&
    make -C "$subfolder" -j"$jobs" ${MAKE_LDFLAGS:+LDFLAGS="$LDFLAGS $MAKE_LDFLAGS"} &&
    make -C "$subfolder" install)
}

libffi() { with_configure libffi "$(source_of libffi)" . --disable-docs; }
pcre2() {
  with_configure pcre2 "$(source_of pcre2)" . --enable-pcre2-8 --disable-pcre2-16 \
    --disable-pcre2-32 --enable-unicode --disable-jit
}
# Debian has no libintl for MinGW: gettext-runtime's own.
libintl() {
  with_configure gettext "$(source_of gettext)/gettext-runtime" intl --disable-java \
    --disable-csharp --disable-libasprintf --disable-openmp
}
glib() {
  with_meson glib "$(source_of glib2.0)" -Dtests=false -Dinstalled_tests=false -Dman=false \
    -Dgtk_doc=false -Dnls=disabled -Dlibelf=disabled -Dsysprof=disabled -Dxattr=false \
    -Dselinux=disabled -Dlibmount=disabled -Ddtrace=false -Dsystemtap=false
}
libxml2() {
  with_configure libxml2 "$(source_of libxml2)" . --without-python --without-lzma \
    --without-iconv --without-icu --with-zlib=/usr/$host --without-http --without-ftp
}

# Pidgin's own Makefile.mingw builds libpurple (the core, no protocols) and
# later pidgin.dll and pidgin.exe, told where everything is by local.mak.
pidgin_tree() {
  local tree=$build/pidgin
  rm -rf "$tree" && cp -r "$(source_of pidgin)" "$tree"
  cat >"$tree/local.mak" <<EOF
WIN32_DEV_TOP := $prefix
GTK_TOP := $prefix
LIBXML2_TOP := $prefix
CC := $CC
WINDRES := $host-windres
STRIP := $host-strip
CYRUS_SASL := 0
GCC_SSP_TOP := /usr/lib/gcc/$host/12-win32
INCLUDE_PATHS += \$(shell pkg-config --cflags gtk+-2.0)
EOF
  # no spell checking (gtkspell, enchant): wspell.c is all inside USE_GTKSPELL
  sed -i '/#define USE_GTKSPELL 1/d' "$tree/config.h.mingw"
}

libpurple() {
  local tree=$build/pidgin
  make -C "$tree/libpurple" -f Makefile.mingw -j"$jobs" libpurple.dll
  mkdir -p "$prefix/include/libpurple/win32" "$prefix/include/libpurple/media" "$prefix/bin"
  cp "$tree/libpurple/libpurple.dll" "$prefix/bin/"
  cp "$tree/libpurple/libpurple.dll.a" "$prefix/lib/"
  cp "$tree"/libpurple/*.h "$prefix/include/libpurple/"
  cp "$tree"/libpurple/win32/*.h "$prefix/include/libpurple/win32/"
  cp "$tree"/libpurple/media/*.h "$prefix/include/libpurple/media/"
  cat >"$prefix/lib/pkgconfig/purple.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: libpurple
Description: libpurple for $host (the core, no protocols)
Version: $(sed -n 's/^Version: *//p' "$src"/pidgin_*.dsc | sed 's/-[^-]*$//')
Requires: glib-2.0 gmodule-2.0 gobject-2.0
Cflags: -I\${includedir}/libpurple -I\${includedir}/libpurple/win32
Libs: -L\${libdir} -lpurple
EOF
}

pixman() { with_meson pixman "$(source_of pixman)" -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled; }
libpng() { with_configure libpng "$(source_of libpng1.6)" .; }
fribidi() { with_meson fribidi "$(source_of fribidi)" -Ddocs=false; }
harfbuzz() {
  with_meson harfbuzz "$(source_of harfbuzz)" -Dtests=disabled -Ddocs=disabled -Dfreetype=disabled \
    -Dcairo=disabled -Dicu=disabled -Dgobject=disabled -Dintrospection=disabled -Dglib=enabled \
    -Dbenchmark=disabled
}
# cairo's configure adds -D_FORTIFY_SOURCE=2, whose MinGW-w64 __memcpy_chk
# is in libssp, which libtool does not pass on; its test/ folder does not
# build for Windows (src/ only); libtool makes a DLL only when told there is
# no undefined symbol; GTK 2.24 includes cairo-pdf.h on every platform.
cairo() {
  local folder
  folder=$(source_of cairo)
  sed -i 's/MAYBE_WARN="$MAYBE_WARN -Wp,-D_FORTIFY_SOURCE=2"/:/' "$folder/configure"
  MAKE_LDFLAGS=-no-undefined with_configure cairo "$folder" src --enable-win32 --enable-win32-font \
    --disable-xlib --disable-xcb --disable-ft --disable-fc --disable-gobject --disable-trace \
    --disable-interpreter --disable-svg --disable-ps --enable-pdf --disable-script
}
pango() {
  with_meson pango "$(source_of pango1.0)" -Dintrospection=disabled -Dfontconfig=disabled \
    -Dfreetype=disabled -Dxft=disabled -Dlibthai=disabled -Dsysprof=disabled -Dgtk_doc=false \
    -Dinstall-tests=false -Dcairo=enabled
}
# Every loader built in: no loaders.cache, no gdk-pixbuf-query-loaders run.
gdk_pixbuf() {
  with_meson gdk-pixbuf "$(source_of gdk-pixbuf)" -Dpng=enabled -Djpeg=disabled -Dtiff=disabled \
    -Dbuiltin_loaders=png,bmp,gif,ico,ani,pnm,xpm,xbm,tga,qtif -Dgio_sniffing=false \
    -Dintrospection=disabled -Dman=false -Dgtk_doc=false -Dinstalled_tests=false -Dtests=false \
    -Drelocatable=true
}
# ATK lives in at-spi2-core, whose other parts need D-Bus (none for MinGW
# in Debian): atk/ alone. Its meson.build misspells at_spi_conf on the
# Windows branch, looks for dlopen and for D-Bus types' alignments.
atk() {
  local copy=$build/atk-source
  rm -rf "$copy" && cp -r "$(source_of at-spi2-core)" "$copy"
  sed -i -e "s/^libdbus_dep = dependency('dbus-1', version: libdbus_req_version)/libdbus_dep = dependency('', required: false)/" \
    -e "/^subdir('\(xml\|dbind\|atspi\|bus\|registryd\|droute\|atk-adaptor\|tests\)')/d" \
    -e "/^foreach a: dbus_alignments/,/^endforeach/d" \
    -e "s/^    atspi_conf.set('DLL_EXPORT', true)/    at_spi_conf.set('DLL_EXPORT', true)/" \
    -e "s/^  error('Could not find a library with the dlopen function')/  dl_dep = []/" "$copy/meson.build"
  with_meson atk "$copy" -Dintrospection=no -Ddocs=false -Dx11=no
}
gtk2() {
  with_configure gtk2 "$(source_of gtk+2.0)" . --with-gdktarget=win32 --disable-cups --disable-papi \
    --disable-introspection --disable-glibtest --disable-gtk-doc --disable-man --without-x
}

# GTK 2's headers mark no function with the version that brought it: its
# documentation comments do ("Since: 2.20"). The marks of GTK, GDK and Pango,
# one "function major.minor" a line, for the check of what the plug-in
# imports against what Pidgin for Windows ships.
since_marks() {
  mkdir -p "$prefix/share/quipcast"
  python3 - "$(source_of gtk+2.0)" "$(source_of pango1.0)" >"$prefix/share/quipcast/since-marks" <<'EOF'
import glob, re, sys
comment = re.compile(r"/\*\*\s*\n\s*\*\s*([a-z_][a-z0-9_]*)\s*:(.*?)\*/", re.S)
since = re.compile(r"Since:\s*([0-9]+\.[0-9]+)")
for top, parts in ((sys.argv[1], ("gtk", "gdk", "gdk/win32", "gdk/x11")), (sys.argv[2], ("pango",))):
    for part in parts:
        for name in sorted(glob.glob(f"{top}/{part}/*.[ch]")):
            for match in comment.finditer(open(name, errors="replace").read()):
                mark = since.search(match.group(2))
                if mark:
                    print(match.group(1), mark.group(1))
EOF
}

# pidgin.dll before pidgin.exe: asked for together under -j, the exe's rule
# starts a second make of pidgin.dll beside the first, and the two race.
pidgin() {
  local tree=$build/pidgin
  make -C "$tree/pidgin" -f Makefile.mingw -j"$jobs" pidgin.dll
  make -C "$tree/pidgin" -f Makefile.mingw pidgin.exe
  mkdir -p "$prefix/include/pidgin/win32"
  cp "$tree"/pidgin/*.h "$prefix/include/pidgin/"
  cp "$tree"/pidgin/win32/*.h "$prefix/include/pidgin/win32/"
  cp "$tree/config.h" "$prefix/include/pidgin/"
  # Its Makefile.mingw makes no import library: one from the DLL's exports.
  (cd "$build" && gendef - "$tree/pidgin/pidgin.dll" >pidgin.def &&
    $host-dlltool -d pidgin.def -D pidgin.dll -l "$prefix/lib/libpidgin.dll.a")
  cat >"$prefix/lib/pkgconfig/pidgin.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: Pidgin
Description: Pidgin for $host
Version: $(sed -n 's/^Version: *//p' "$src"/pidgin_*.dsc | sed 's/-[^-]*$//')
Requires: gtk+-2.0 purple
Cflags: -I\${includedir}/pidgin -I\${includedir}/pidgin/win32
Libs: -L\${libdir} -lpidgin
EOF
}

# A folder like Pidgin for Windows' install: its programs, every DLL they
# load (zlib1.dll too, which Wine would hide the absence of), GTK's files.
install_folder() {
  local tree=$build/pidgin folder=$root/pidgin gcc=/usr/lib/gcc/$host/12-win32
  rm -rf "$folder" && mkdir -p "$folder/plugins"
  cp "$tree/pidgin/pidgin.exe" "$tree/pidgin/pidgin.dll" "$prefix"/bin/*.dll "$folder/"
  cp /usr/$host/lib/zlib1.dll "$folder/"
  cp "$gcc/libgcc_s_dw2-1.dll" "$gcc/libssp-0.dll" "$gcc/libstdc++-6.dll" "$folder/"
  make -C "$tree/pidgin/pixmaps" -f Makefile.mingw install PIDGIN_INSTALL_DIR="$folder"
  mkdir -p "$folder/etc/gtk-2.0"
  cp -r "$prefix/etc/gtk-2.0/." "$folder/etc/gtk-2.0/" 2>/dev/null || true
}

step sources unpack
cross_file
step libffi libffi
step pcre2 pcre2
step libintl libintl
step glib glib
step libxml2 libxml2
step pidgin-tree pidgin_tree
step libpurple libpurple
step pixman pixman
step libpng libpng
step fribidi fribidi
step harfbuzz harfbuzz
step cairo cairo
step pango pango
step gdk-pixbuf gdk_pixbuf
step atk atk
step gtk2 gtk2
step since-marks since_marks
step pidgin pidgin
step install-folder install_folder
echo "$package_versions" >"$root/versions"
echo "all: $(($(date +%s) - start)) s on $jobs CPUs" | tee -a "$root/times" >&2
rm -rf "$work"
touch "$root/done"
finish
