# Shared by scripts/run and scripts/test (sourced, not run): packages, build, Wine and display.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINE=/usr/lib/wine/wine64
# The screen (and the Wine desktop on it). The tests use a larger one, so that the window fits on
# it at three times its size.
SCREEN=${SCREEN:-1024x768}
PACKAGES=(cmake make python3 g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 fonts-wine xvfb x11-utils imagemagick googletest
          openssl osslsigncode)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# The Debian package registry that this machine's own apt sources name for Debian's releases (not
# its security archive): the emulated guest and the Debian 13 root are made from it. Fails, saying
# why, where the sources name none.
debian_mirror() {
  local uri
  uri=$(awk 'BEGIN { RS = "" } /(^|\n)Suites:[^\n]*(bookworm|trixie|stable|testing|sid)/ && !/security/ {
                 if (match($0, /(^|\n)URIs: *[^ \n]+/)) { u = substr($0, RSTART, RLENGTH); sub(/.*URIs: */, "", u); print u; exit } }' \
          /etc/apt/sources.list.d/*.sources 2>/dev/null)
  [ -n "$uri" ] || uri=$(sed -nE '/security/d; s/^deb +(\[[^]]*\] +)?([^ ]+) +(bookworm|trixie|stable|testing|sid)([- ].*|$)/\2/p' \
                            /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -1)
  if [ -z "$uri" ]; then
    echo "No Debian package registry is named in this machine's apt sources (/etc/apt/sources.list," >&2
    echo "/etc/apt/sources.list.d/): name the one it may reach there, then run this again." >&2
    return 1
  fi
  echo "$uri"
}

# Installs the Debian packages that are missing; a second run installs nothing.
ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Builds both images and the tests (x86_64, and the driver tests for i686). Incremental after the
# first run.
build_all() {
  local preset log
  for preset in i686 i686-tests x86_64; do
    echo "== building $preset"
    [ -f "$ROOT/build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" -S "$ROOT" >/dev/null
    log="$ROOT/build/$preset/build.log"
    if ! cmake --build "$ROOT/build/$preset" -j "$(nproc)" > "$log" 2>&1; then
      cat "$log" >&2
      echo "build of $preset failed" >&2
      return 1
    fi
    grep -E 'warning|error' "$log" || true
  done
}

XVFB_PID=""
# Starts a private Xvfb when there is no display; stop_display stops it by its PID.
ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  local fifo
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp -ac 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local n
  read -r n <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$n"
}
stop_display() { if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi; }

# Creates a fresh Wine prefix whose programs all run inside one virtual desktop.
# Usage: make_prefix DIR [USER HOME]
make_prefix() {
  local prefix=$1 user=${2:-} home=${3:-}
  local run=()
  rm -rf "$prefix"; mkdir -p "$prefix"
  if [ -n "$user" ]; then
    run=(runuser -u "$user" -- env HOME="$home")
    chown "$user" "$prefix"
  fi
  "${run[@]}" env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -i >/dev/null 2>&1
  # Debian's Wine 8 plays Windows 7 in a new prefix; the program is made for the Windows of today
  # (where jobs nest, from Windows 8 on). Every prefix plays Windows 10; a test that needs Windows 7
  # asks for it for the program alone (AppDefaults).
  "${run[@]}" env WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  "${run[@]}" env WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "${run[@]}" env WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$SCREEN" /f >/dev/null 2>&1
  # Wine ships "MS Sans Serif" (the window's font) and Marlett (the caption buttons' glyphs) but
  # does not register them in a new prefix here.
  "${run[@]}" env WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
    /v 'MS Sans Serif 8,10,12,14,18,24' /d 'Z:\usr\share\wine\fonts\sserife.fon' /f >/dev/null 2>&1
  "${run[@]}" env WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
    /v 'Marlett (TrueType)' /d 'Z:\usr\share\wine\fonts\marlett.ttf' /f >/dev/null 2>&1
  "${run[@]}" env WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
}

# Two drives of the tests' own that Wine plays as volumes the program must refuse: R:, whose entry
# under HKLM\Software\Wine\Drives is "cdrom" (it reports no access lists, though its folder is
# writable on the host), and N:, "network" (a remote volume). Wine reads those entries when the
# prefix's services start: call this while none runs. Their folders are made under DIR, owned by
# USER when given. Usage: add_refused_drives DIR [USER [command prefix...]]
add_refused_drives() {
  local dir=$1 user=${2:-} pair letter type
  shift; [ $# -gt 0 ] && shift
  for pair in r:cdrom n:network; do
    letter=${pair%%:*}: type=${pair#*:}
    mkdir -p "$dir/$type"
    [ -n "$user" ] && chown "$user" "$dir/$type"
    ln -sfn "$dir/$type" "$WINEPREFIX/dosdevices/$letter"
    "$@" env WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all "$WINE" reg add 'HKLM\Software\Wine\Drives' /v "$letter" /d "$type" /f \
      >/dev/null 2>&1
  done
  "$@" env WINEPREFIX="$WINEPREFIX" "${WINESERVER:-/usr/lib/wine/wineserver}" -w
  export QUORVANE_CDROM=R: QUORVANE_NETWORK=N:
}

# A slow disk as drive S: of the prefix (QUORVANE_SLOWDISK): an ext4 file system in an image file
# on a loop device, mounted to write synchronously, whose writes are throttled to SLOW_BPS bytes a
# second for the processes of a cgroup that this shell then joins, and its children with it. There
# a kit of hundreds of megabytes takes seconds to write, as on a slow disk of a user's, whatever
# this machine's own disk does. Needs root or sudo, a loop device and the block I/O controller;
# false where any is missing. Undone by remove_slow_disk. Usage: make_slow_disk DIR USER
SLOW_BPS=${SLOW_BPS:-209715200}
SLOW_LOOP="" SLOW_CGROUP="" SLOW_HOME=""
make_slow_disk() {
  local dir=$1 user=$2 device
  mkdir -p "$dir/mnt" || return 1
  truncate -s 1536M "$dir/disk.img" && as_root mkfs.ext4 -q -F "$dir/disk.img" || return 1
  SLOW_LOOP=$(as_root losetup -f --show "$dir/disk.img") || return 1
  as_root mount -o sync "$SLOW_LOOP" "$dir/mnt" && as_root chown "$user" "$dir/mnt" || return 1
  device=$(printf '%d:%d' "0x$(stat -c %t "$SLOW_LOOP")" "0x$(stat -c %T "$SLOW_LOOP")")
  # The cgroup that this shell is in now, to go back to (v1: its blkio line; v2: its one line).
  if [ -d /sys/fs/cgroup/blkio ]; then
    SLOW_HOME=/sys/fs/cgroup/blkio$(sed -n 's/^[0-9]*:blkio:\(.*\)$/\1/p' /proc/$$/cgroup)
    SLOW_CGROUP=/sys/fs/cgroup/blkio/quorvane-slow-$$
    as_root mkdir -p "$SLOW_CGROUP" &&
      echo "$device $SLOW_BPS" | as_root tee "$SLOW_CGROUP/blkio.throttle.write_bps_device" >/dev/null || return 1
  elif grep -qw io /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null; then
    SLOW_HOME=/sys/fs/cgroup$(sed -n 's/^0::\(.*\)$/\1/p' /proc/$$/cgroup)
    SLOW_CGROUP=/sys/fs/cgroup/quorvane-slow-$$
    as_root mkdir -p "$SLOW_CGROUP" && echo "$device wbps=$SLOW_BPS" | as_root tee "$SLOW_CGROUP/io.max" >/dev/null || return 1
  else
    return 1  # no block I/O controller to be had (this machine's own settings are not changed for it)
  fi
  echo $$ | as_root tee "$SLOW_CGROUP/cgroup.procs" >/dev/null || return 1
  ln -sfn "$dir/mnt" "$WINEPREFIX/dosdevices/s:"
  export QUORVANE_SLOWDISK=S:
}
# Takes the slow disk away again (after the Wine processes that may use it have ended): this shell
# back in its own cgroup, the file system unmounted (lazily, where something still has it), the
# loop device let go.
remove_slow_disk() {
  local dir=$1 i
  if [ -n "$SLOW_CGROUP" ]; then
    echo $$ | as_root tee "${SLOW_HOME:-$(dirname "$SLOW_CGROUP")}/cgroup.procs" >/dev/null 2>&1
    as_root rmdir "$SLOW_CGROUP" 2>/dev/null || echo "== the slow drive's cgroup $SLOW_CGROUP could not be removed" >&2
  fi
  if mountpoint -q "$dir/mnt"; then
    for i in $(seq 1 50); do as_root umount "$dir/mnt" 2>/dev/null && break; sleep 0.1; done
    mountpoint -q "$dir/mnt" && as_root umount -l "$dir/mnt"
  fi
  [ -n "$SLOW_LOOP" ] && as_root losetup -d "$SLOW_LOOP" 2>/dev/null
  SLOW_LOOP="" SLOW_CGROUP="" SLOW_HOME=""
}

# Starts the Wine virtual desktop "Default" and waits until it is up, so that every program
# started afterwards opens its windows inside it. Usage: start_desktop [command prefix...]
start_desktop() {
  # Wine's own services (services.exe, winedevice, rpcss...) live as long as the wineserver. They
  # are started here, with nothing of ours for their output: started later by a test program,
  # they would keep its output pipe open, and ctest would wait for it to close until its time-out.
  "$@" env WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all DISPLAY="$DISPLAY" "$WINE" cmd /c exit >/dev/null 2>&1 </dev/null
  "$@" env WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all DISPLAY="$DISPLAY" "$WINE" explorer /desktop=Default,"$SCREEN" >/dev/null 2>&1 &
  local i
  for i in $(seq 1 300); do
    xwininfo -root -children 2>/dev/null | grep -qi 'Wine desktop' && return 0
    sleep 0.1
  done
  echo "the Wine desktop did not come up" >&2
  return 1
}

# Starts an Install.exe the way a user on Windows would: from a folder on drive C: of the
# prefix ("C:\Downloads"), so that its staging folder (at the root of its current drive) is
# C:\QuorvaneTemp inside the prefix, never at the root of the host's file system (drive Z:).
# Usage: in_downloads COMMAND... (runs COMMAND there; the folder is made when missing)
in_downloads() {
  mkdir -p "$WINEPREFIX/drive_c/Downloads"
  (cd "$WINEPREFIX/drive_c/Downloads" && "$@")
}

# Runs EXE in the running virtual desktop, waits for its window, saves a picture of the screen
# to PNG and closes the program through its window. Exit code 0 when all of it worked and the
# program ended with 0. CHECK, when given, is a command run while the window is up; its failure
# fails the whole. Usage: picture_and_close EXE WINDRIVER PNG [CHECK...]
picture_and_close() {
  local exe=$1 windriver=$2 png=$3 program code=0
  shift 3
  in_downloads "$WINE" "$exe" &
  program=$!
  if ! "$WINE" "$windriver" wait TForm1 90000; then
    echo "the installer window did not appear" >&2
    kill "$program" 2>/dev/null
    return 1
  fi
  import -window root "$png"
  if [ $# -gt 0 ] && ! "$@"; then code=1; fi
  "$WINE" "$windriver" close TForm1
  local exited=0
  wait "$program" || exited=$?
  echo "Install.exe closed through its window, exit code $exited"
  [ "$exited" = 0 ] || code=$exited
  return "$code"
}
