#!/usr/bin/env bash
# Makes the small virtual machine in which the i686 Windows programs run
# where this machine's kernel cannot start 32-bit programs: a Debian amd64
# system (debootstrap, minbase) with its kernel and wine's 32-bit side, on an
# ext4 disk image. Nothing 32-bit runs on this machine to make it.
#   tests/vm/make_image.sh DIR    # DIR/disk.img, DIR/vmlinuz, DIR/initrd.img
# Fast when DIR holds an image made from the same package list. Needs root
# (or sudo), debootstrap, e2fsprogs. KEGKIT_VM_MIRROR: the Debian mirror
# (default http://deb.debian.org/debian; security updates from
# KEGKIT_VM_SECURITY_MIRROR).
set -euo pipefail
dir=$(realpath -m "${1:?usage: make_image.sh DIR}")
mirror=${KEGKIT_VM_MIRROR:-http://deb.debian.org/debian}
security=${KEGKIT_VM_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
# The kernel and wine's 32-bit side; the shared libraries of the Linux
# build's test program, which drives the Windows programs from inside, and
# ImageMagick, against which some of its tests check the programs' files.
packages=(linux-image-amd64 wine wine32:i386 libspng0 libdeflate0 libstdc++6 zlib1g imagemagick)
init=$(dirname "$0")/guest_init.sh
stamp="$mirror $security ${packages[*]} init:$(sha256sum <"$init" | cut -c1-16)"

if [ -f "$dir/disk.img" ] && [ -f "$dir/vmlinuz" ] && [ -f "$dir/initrd.img" ] &&
   [ "$(cat "$dir/stamp" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}
for tool in debootstrap mkfs.ext4; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "make_image.sh: $tool not found (./setup.sh --ci installs it)" >&2; exit 1; }
done

mkdir -p "$dir"
root=$dir/root
rm -f "$dir/stamp" "$dir/disk.img"
as_root rm -rf "$root"
unmount() {
  for m in dev/pts dev proc; do
    mountpoint -q "$root/$m" 2>/dev/null && as_root umount -l "$root/$m"
  done
  return 0
}
trap unmount EXIT

# A mirror in the middle of a sync fails a download now and then.
retry() {
  local attempt
  for attempt in 1 2 3; do
    "$@" && return 0
    echo "make_image.sh: '$*' failed (attempt $attempt of 3)" >&2
    [ "$attempt" = 3 ] || sleep $((attempt * 10))
  done
  return 1
}
echo "make_image.sh: debootstrap into $root"
retry as_root /usr/sbin/debootstrap --variant=minbase bookworm "$root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
  { tail -20 "$dir/debootstrap.log" >&2; exit 1; }
as_root tee "$root/etc/apt/sources.list" >/dev/null <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
as_root mount -t proc proc "$root/proc"
as_root mount --bind /dev "$root/dev"
as_root mount --bind /dev/pts "$root/dev/pts"
in_root() { as_root chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
in_root dpkg --add-architecture i386
echo "make_image.sh: installing ${packages[*]}"
retry in_root apt-get update -qq
# libglib's install script runs a 32-bit program and goes on when it fails.
retry in_root apt-get install -y -qq --no-install-recommends "${packages[@]}" >"$dir/apt.log" 2>&1 ||
  { tail -20 "$dir/apt.log" >&2; exit 1; }
in_root apt-get clean
unmount
trap - EXIT

# The first process: guest_init.sh. The kernel and the initrd boot the disk
# from outside.
as_root install -m 755 "$init" "$root/sbin/kegkit-init"
as_root cp "$root"/boot/vmlinuz-* "$dir/vmlinuz"
as_root cp "$root"/boot/initrd.img-* "$dir/initrd.img"
as_root chmod 644 "$dir/vmlinuz" "$dir/initrd.img"
echo "make_image.sh: disk image"
as_root /usr/sbin/mkfs.ext4 -q -F -L kegkit-vm -d "$root" "$dir/disk.img" 3G
as_root chown "$(id -u):$(id -g)" "$dir/disk.img" "$dir/vmlinuz" "$dir/initrd.img"
as_root rm -rf "$root"
echo "$stamp" >"$dir/stamp"
