#!/usr/bin/env bash
# Runs a command inside the small virtual machine (make_image.sh): a Debian
# amd64 system whose kernel starts 32-bit programs, booted by
# qemu-system-x86_64 under software emulation, with this source tree shared
# through 9p at the same path as here (so the builds' absolute paths hold).
#   tests/vm/run_in_vm.sh COMMAND [ARGUMENTS]    # relative to the source tree
# Prints the command's output when it ends and exits with its status. The
# disk is used as a snapshot: every boot starts from the image as made.
#   KEGKIT_VM_DIR: where the image is kept (default build-vm)
#   KEGKIT_VM_TIMEOUT: seconds before the machine is stopped (default 1500)
# -cpu max,-smap: with SMAP, every 32-bit wine process dies in the guest
# kernel under TCG. KVM, where there is one, hangs the guest at boot here.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -ge 1 ] || { echo "usage: run_in_vm.sh COMMAND [ARGUMENTS]" >&2; exit 2; }
command -v qemu-system-x86_64 >/dev/null ||
  { echo "run_in_vm.sh: qemu-system-x86_64 not found (./setup.sh --ci installs qemu-system-x86)" >&2; exit 1; }
dir=$(realpath -m "${KEGKIT_VM_DIR:-build-vm}")
start=$SECONDS
bash tests/vm/make_image.sh "$dir"
made=$((SECONDS - start))

out=$dir/run
rm -rf "$out"
mkdir -p "$out"
case "$out" in "$PWD"/*) ;; *) echo "run_in_vm.sh: $out is not inside the shared tree $PWD" >&2; exit 1 ;; esac
{
  printf 'cd %q\n' "$PWD"
  printf '%q ' "$@"
  echo
} >"$out/job"

# The command's output as it comes, and the console for a machine that
# does not come up.
touch "$out/log"
tail -n +1 -f "$out/log" &
tail_pid=$!
boot=$SECONDS
status=0
timeout "${KEGKIT_VM_TIMEOUT:-1500}" qemu-system-x86_64 \
  -machine q35 -accel tcg -cpu max,-smap -m 2048 -smp "${KEGKIT_VM_CPUS:-1}" \
  -nographic -no-reboot -nic none \
  -kernel "$dir/vmlinuz" -initrd "$dir/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw quiet panic=1 init=/sbin/kegkit-init kegkit.share=$PWD kegkit.out=$out" \
  -drive "file=$dir/disk.img,format=raw,if=virtio,snapshot=on" \
  -virtfs "local,path=$PWD,mount_tag=host,security_model=none" \
  </dev/null >"$out/console.log" 2>&1 || status=$?
sleep 0.5
kill "$tail_pid" 2>/dev/null || true
wait "$tail_pid" 2>/dev/null || true
if [ ! -f "$out/status" ]; then
  if [ "$status" = 124 ]; then
    echo "run_in_vm.sh: the virtual machine was stopped after ${KEGKIT_VM_TIMEOUT:-1500} s" >&2
  else
    echo "run_in_vm.sh: the virtual machine ended (status $status) without running the command; its console:" >&2
  fi
  tail -20 "$out/console.log" >&2
  exit 1
fi
echo "== virtual machine: image ${made} s, boot and command $((SECONDS - boot)) s"
exit "$(cat "$out/status")"
