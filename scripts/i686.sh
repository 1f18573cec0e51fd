# The i686 image executed: where 32-bit code runs here, under Debian's 32-bit Wine; elsewhere in
# an emulated Debian 12 guest (qemu, software emulation) that is built once and cached in
# build/guest. Sourced by scripts/test after setup.sh; scripts/driver-i686 runs the tests.

GUEST=$ROOT/build/guest
GUEST_USER=quorvane-test

# True when this machine runs 32-bit x86 code (some kernels have that switched off).
runs_32bit_code() {
  local dir
  dir=$(mktemp -d)
  printf '.globl _start\n_start: movl $1,%%eax\n movl $0,%%ebx\n int $0x80\n' >"$dir/t.s"
  as --32 "$dir/t.s" -o "$dir/t.o" 2>/dev/null && ld -m elf_i386 "$dir/t.o" -o "$dir/t" 2>/dev/null && "$dir/t" 2>/dev/null
  local rc=$?
  rm -rf "$dir"
  return $rc
}

# Sets QUORVANE_I686 to "local" or "guest" (kept when already set: QUORVANE_I686=guest forces
# the guest) and makes that way ready.
prepare_i686() {
  if [ -z "${QUORVANE_I686:-}" ]; then
    if runs_32bit_code; then QUORVANE_I686=local; else QUORVANE_I686=guest; fi
  fi
  export QUORVANE_I686
  echo "== i686 tests: $QUORVANE_I686 ($( [ "$QUORVANE_I686" = local ] && echo "32-bit Wine here" || echo "emulated guest in build/guest"))"
  if [ "$QUORVANE_I686" = local ]; then
    if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "ok installed"; then
      as_root dpkg --add-architecture i386
      as_root apt-get update -qq
      as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
    fi
  else
    PACKAGES=(qemu-system-x86 debootstrap e2fsprogs)
    ensure_packages
    build_guest
  fi
}

# qemu with software emulation: KVM hangs after the firmware on these machines, and with
# qemu 7.2 "-cpu max" alone crashes the guest at the first 32-bit process (SMAP).
# GUEST_DISK, when set, is booted in place of the cached image (a copy of it with files added).
guest_boot() {  # guest_boot SHARE [qemu options...]
  local share=$1; shift
  timeout 3000 qemu-system-x86_64 -accel tcg -cpu max,-smap -smp 2 -m 2048 -nographic -no-reboot \
    -kernel "$GUEST/vmlinuz" -initrd "$GUEST/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 init=/sbin/quorvane-init quiet" \
    -drive file="${GUEST_DISK:-$GUEST/root.img}",format=raw,if=virtio \
    -virtfs local,path="$share",mount_tag=share,security_model=none,id=share "$@" >"$share/console.log" 2>&1
}

# The guest: Debian 12 with 32-bit Wine, Xvfb and an unprivileged user whose Wine prefix is made
# once, on the image's first boot.
# The cached image is rebuilt whenever this recipe or the guest's init changes.
build_guest() {
  local recipe
  recipe=$( { declare -f build_guest; cat "$ROOT/scripts/guest-init"; } | sha256sum | cut -c1-16)
  if [ "$(cat "$GUEST/ready" 2>/dev/null)" = "$recipe" ]; then return 0; fi
  echo "== building the i686 test guest in $GUEST (once; a few minutes)"
  local rootfs=$GUEST/rootfs rc mirror
  mirror=$(debian_mirror) || return 1
  as_root rm -rf "$GUEST"
  mkdir -p "$GUEST"
  as_root debootstrap --variant=minbase \
    --include=linux-image-amd64,initramfs-tools,kmod,procps,xvfb,xauth,x11-utils,ca-certificates \
    bookworm "$rootfs" "$mirror" >"$GUEST/debootstrap.log" 2>&1 ||
    { tail -20 "$GUEST/debootstrap.log" >&2; echo "debootstrap failed" >&2; return 1; }
  as_root mount --bind /proc "$rootfs/proc"
  as_root chroot "$rootfs" /bin/sh -c "dpkg --add-architecture i386 && apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine wine32:i386 fonts-wine &&
    useradd --create-home --shell /bin/bash $GUEST_USER && apt-get clean" >"$GUEST/packages.log" 2>&1
  rc=$?
  as_root umount "$rootfs/proc"
  [ $rc = 0 ] || { tail -20 "$GUEST/packages.log" >&2; echo "installing Wine in the guest failed" >&2; return 1; }
  as_root install -m 755 "$ROOT/scripts/guest-init" "$rootfs/sbin/quorvane-init"
  as_root cp "$rootfs"/boot/vmlinuz-* "$GUEST/vmlinuz"
  as_root cp "$rootfs"/boot/initrd.img-* "$GUEST/initrd.img"
  as_root chmod 644 "$GUEST/vmlinuz" "$GUEST/initrd.img"
  as_root mkfs.ext4 -q -F -L guestroot -d "$rootfs" "$GUEST/root.img" 4G
  as_root chmod 644 "$GUEST/root.img"
  as_root rm -rf "$rootfs"
  # First boot, kept in the image: the Wine prefix.
  local share
  share=$(mktemp -d)
  mkdir -p "$share/payload/scripts"
  cp "$ROOT/scripts/setup.sh" "$share/payload/scripts/"
  cat >"$share/job.sh" <<JOB
mkdir -p "$ROOT" && cp -a /share/payload/. "$ROOT/"
source "$ROOT/scripts/setup.sh"
set +e
WINE=/usr/bin/wine
make_prefix /home/$GUEST_USER/prefix $GUEST_USER /home/$GUEST_USER
test -f /home/$GUEST_USER/prefix/system.reg
JOB
  guest_boot "$share"
  if [ "$(cat "$share/job.rc" 2>/dev/null)" != 0 ]; then
    cat "$share/console.log" "$share/job.log" >&2 2>/dev/null
    echo "making the Wine prefix in the guest failed" >&2
    return 1
  fi
  rm -rf "$share"
  echo "$recipe" >"$GUEST/ready"
}
