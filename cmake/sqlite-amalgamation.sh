#!/bin/sh
# SQLite for the Windows build: sqlite3.c and sqlite3.h made from Debian's source package of the
# same release as the machine's libsqlite3 (apt checks the download against the archive's signed
# index), built once into DIR and kept there. Needs a deb-src entry for the archive (added for
# Debian's own archive when missing), tclsh and a native C compiler.
# Usage: cmake/sqlite-amalgamation.sh DIR
set -eu
dir=$1
[ -f "$dir/sqlite3.c" ] && [ -f "$dir/sqlite3.h" ] && exit 0

if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  cat > /etc/apt/sources.list.d/vantor-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source --download-only -qq sqlite3 >/dev/null 2>&1 || { apt-get update -qq && apt-get source --download-only -qq sqlite3 >/dev/null; }
tar xJf sqlite3_*.orig.tar.xz
src=$(find . -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
mkdir bld
cd bld
"../$src/configure" --disable-tcl >configure.log 2>&1
make sqlite3.c >make.log 2>&1
mkdir -p "$dir"
cp sqlite3.c sqlite3.h sqlite3ext.h "$dir/"
echo "SQLite amalgamation $(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"/\1/p' sqlite3.h) in $dir"
