#!/bin/bash
# guest_init.sh: the first process of the virtual machine (make_image.sh
# puts it into the image as /sbin/kegkit-init). It mounts the host's source
# tree, shared through 9p at the same path as on the host (kegkit.share= on
# the kernel's command line), runs OUT/job with bash (kegkit.out=, a folder
# in the share, which run_in_vm.sh fills), writes its output to OUT/log and
# its exit status to OUT/status, and powers the machine off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LANG=C.UTF-8
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
ln -sf pts/ptmx /dev/ptmx
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
# /tmp stays a folder of the disk (a snapshot, nothing is kept): wine shows
# a mount point as a reparse point, through which kegkit.exe makes no
# folders ("Not a directory").

power_off() {
  sync
  echo o >/proc/sysrq-trigger
  sleep 60
}
word() { tr ' ' '\n' </proc/cmdline | sed -n "s/^$1=//p"; }
share=$(word kegkit.share)
out=$(word kegkit.out)
modprobe 9pnet_virtio && modprobe 9p || { echo "kegkit-init: no 9p modules" >/dev/console; power_off; }
mkdir -p "$share"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose host "$share" ||
  { echo "kegkit-init: cannot mount the share at $share" >/dev/console; power_off; }
cd "$share" || power_off
bash "$out/job" >"$out/log" 2>&1 </dev/null
echo $? >"$out/status"
power_off
