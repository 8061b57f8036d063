#!/usr/bin/env bash
# The Debian package: built by the deb target, its files and fields, lintian (clean but for the
# overrides it carries, each explained), systemd-analyze on its unit, and its maintainer scripts
# run by dpkg itself into a root of their own (--root, scripts without chroot, so DPKG_ROOT is
# set), with the commands that would change this machine (adduser, chown, deb-systemd-helper)
# replaced by stand-ins that note their calls: install, upgrade, remove and purge, keeping the
# base directory's configuration, certificates and TEF backups throughout.
#
#   deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1 source=$2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
step() { echo "deb: $*"; }

cmake --build "$build" --target deb >/dev/null
package="$(ls "$build"/corvane-sitef_*.deb)"
[ "$(wc -l <<<"$package")" = 1 ] || fail "more than one package: $package"

# Files and fields.
expected="./lib/systemd/system/CorvaneSiTefService.service
./usr/lib/corvane-sitef/SvcCorvaneSiTef
./usr/lib/corvane-sitef/stand-in/CliSiTef32I.dll
./usr/share/doc/corvane-sitef/README.md.gz
./usr/share/doc/corvane-sitef/changelog.gz
./usr/share/doc/corvane-sitef/copyright
./usr/share/lintian/overrides/corvane-sitef"
listing="$(dpkg-deb -c "$package")"
files="$(grep -v '^d' <<<"$listing" | awk '{print $6}' | sort)"
[ "$files" = "$expected" ] || fail "files: $files"
grep -q '^-rwxr-xr-x root/root .* ./usr/lib/corvane-sitef/SvcCorvaneSiTef$' <<<"$listing" ||
  fail "the program is not root's, mode 755"
depends="$(dpkg-deb -f "$package" Depends)"
for needed in libssl3 libcurl4 libc6 adduser ca-certificates; do
  grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
dpkg-deb -x "$package" "$work/files"
# Stripped, with the version note the version query reads.
sections="$(readelf -S -n "$work/files/usr/lib/corvane-sitef/SvcCorvaneSiTef")"
grep -q '\.debug_info' <<<"$sections" && fail "the program is not stripped"
grep -q Corvane <<<"$sections" || fail "the program lost its version note"
step "its files, owners, modes and dependencies; the program stripped, its version note kept"

lint="$(lintian --display-info --fail-on error,warning,info "$package" 2>&1)" ||
  fail "lintian: $lint"
# Its notes (the overrides applied, a warning for running as root) are no findings.
lint="$(grep -v -e '^N: ' -e 'root privileges' <<<"$lint" || true)"
[ -z "$lint" ] || fail "lintian: $lint"
step "lintian clean"

# The unit as installed, but for the program's place: systemd-analyze checks that it exists.
unit="$work/unit/CorvaneSiTefService.service"
mkdir -p "$work/unit"
sed "s|ExecStart=/usr/lib/corvane-sitef/SvcCorvaneSiTef|ExecStart=$work/files/usr/lib/corvane-sitef/SvcCorvaneSiTef|" \
  "$work/files/lib/systemd/system/CorvaneSiTefService.service" >"$unit"
grep -q "^ExecStart=$work/files/" "$unit" || fail "no ExecStart to check"
verified="$(systemd-analyze verify "$unit" 2>&1)" || fail "systemd-analyze: $verified"
[ -z "$verified" ] || fail "systemd-analyze: $verified"
step "systemd-analyze verify clean"

# dpkg into a root of its own.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
stubs="$work/stubs"
mkdir -p "$stubs"
for command in adduser chown deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$command" "$stubs" >"$stubs/$command"
done
# The user exists once the adduser stand-in has made it.
printf '#!/bin/sh\necho "adduser $*" >>"%s/calls"\ntouch "%s/user"\n' "$stubs" "$stubs" \
  >"$stubs/adduser"
printf '#!/bin/sh\n[ "$1 $2" = "passwd corvane-sitef" ] && [ -e "%s/user" ]\n' "$stubs" \
  >"$stubs/getent"
chmod +x "$stubs"/*
dpkg_() {
  : >"$stubs/calls"
  PATH="$stubs:$PATH" dpkg --root="$root" --force-script-chrootless --force-depends "$@" \
    >"$work/dpkg.log" 2>&1 || fail "dpkg $*: $(cat "$work/dpkg.log")"
}
calls() { cat "$stubs/calls"; }
base="$root/var/lib/corvane-sitef"
store="$root/usr/local/share/ca-certificates/corvane-sitef-localhost-ca.crt"
fingerprint() { openssl x509 -in "$base/Certificado/ca_cert.pem" -noout -fingerprint -sha256; }

dpkg_ -i "$package"
[ -x "$root/usr/lib/corvane-sitef/SvcCorvaneSiTef" ] || fail "the program is not installed"
for file in server_cert.pem server_key.pem ca_cert.pem; do
  [ -f "$base/Certificado/$file" ] || fail "no $file made"
done
[ "$(stat -c %a "$base/Certificado/server_key.pem")" = 600 ] || fail "the key is readable by others"
[ "$(stat -c %a "$base")" = 750 ] || fail "the base directory is open to others"
cmp -s "$store" "$base/Certificado/ca_cert.pem" || fail "the authority is not trusted"
openssl verify -CAfile "$base/Certificado/ca_cert.pem" "$base/Certificado/server_cert.pem" \
  >/dev/null || fail "the certificate does not verify against its authority"
expected_calls="adduser --system --group --home /var/lib/corvane-sitef --no-create-home --quiet corvane-sitef
chown corvane-sitef:corvane-sitef $base
chown corvane-sitef:corvane-sitef $base/Certificado
chown corvane-sitef:corvane-sitef $base/Certificado/server_cert.pem
chown corvane-sitef:corvane-sitef $base/Certificado/server_key.pem
chown corvane-sitef:corvane-sitef $base/Certificado/ca_cert.pem
deb-systemd-helper unmask CorvaneSiTefService.service
deb-systemd-helper --quiet was-enabled CorvaneSiTefService.service
deb-systemd-helper enable CorvaneSiTefService.service"
[ "$(calls)" = "$expected_calls" ] || fail "install: $(calls)"
step "installed: the service's user, its base directory, a certificate made and trusted, the" \
  "files given to the service's user, the unit enabled"

# What the shop and the service leave there: never the package's to change or delete.
printf '[sitef]\r\npdv_number=3\r\n' >"$base/SvcCorvaneSiTef.ini"
mkdir -p "$base/TEF" "$base/Log"
echo "backup" >"$base/TEF/YrCliSiTef_CliSiTef_001.tef"
echo "log" >"$base/Log/CorvaneSiTefService 14-12-2026.log"
before="$(fingerprint)"
kept() {
  [ "$(cat "$base/SvcCorvaneSiTef.ini")" = "$(printf '[sitef]\r\npdv_number=3\r')" ] ||
    fail "$1: the configuration changed"
  [ "$(cat "$base/TEF/YrCliSiTef_CliSiTef_001.tef")" = backup ] || fail "$1: the backup is gone"
  [ -f "$base/Log/CorvaneSiTefService 14-12-2026.log" ] || fail "$1: the log is gone"
  [ "$(fingerprint)" = "$before" ] || fail "$1: the certificate was replaced"
}

next="$work/corvane-sitef_99.0.0.deb"
"$source/packaging/debian/build-deb" "$work/files/usr/lib/corvane-sitef/SvcCorvaneSiTef" \
  "$work/files/usr/lib/corvane-sitef/stand-in/CliSiTef32I.dll" "$source/README.md" 99.0.0 "$next"
dpkg_ -i "$next"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' corvane-sitef)" = 99.0.0 ] ||
  fail "not upgraded"
kept "upgrade"
grep -q adduser <<<"$(calls)" && fail "upgrade: the user was made again"
cmp -s "$store" "$base/Certificado/ca_cert.pem" || fail "upgrade: the authority is not trusted"
step "upgraded: the configuration, certificate, logs and backup kept, the authority still trusted"

dpkg_ -r corvane-sitef
[ ! -e "$root/usr/lib/corvane-sitef/SvcCorvaneSiTef" ] || fail "remove: the program is left"
[ ! -e "$store" ] || fail "remove: the authority is still trusted"
kept "remove"
grep -q "deb-systemd-helper mask CorvaneSiTefService.service" <<<"$(calls)" ||
  fail "remove: $(calls)"
step "removed: the program gone, its authority no longer trusted; the base directory kept"

dpkg_ -P corvane-sitef
kept "purge"
grep -q "deb-systemd-helper purge CorvaneSiTefService.service" <<<"$(calls)" ||
  fail "purge: $(calls)"
step "purged: the base directory, with its backup, still kept"
