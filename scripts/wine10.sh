# The second implementation of Windows in the suite: Debian 13's Wine 10, in a Debian 13 root
# that is made once per machine with debootstrap, in a cache outside the checkout. Sourced by
# scripts/test (after setup.sh) to make the root, and by scripts/wine10-tests to run tests in it.
#
# Making the root needs root (or sudo); running in it does not: the tests enter it through
# namespaces of their own (a user namespace, a mount namespace and a process namespace), so that
# every mount made for a run is seen by that run alone and goes with its last process, whatever
# ends it. Nothing is ever mounted inside the cached root on the host.

WINE10_ROOT=${QUORVANE_WINE10_ROOT:-/var/cache/quorvane/wine10}
# What the tests use inside: Wine 10 with its fonts, an X server of its own and xwininfo.
WINE10_PACKAGES=(wine64 wine fonts-wine xvfb xauth x11-utils procps)

# The recipe of the root: it is made anew when this changes (the list of packages among it).
wine10_recipe() {
  { echo "${WINE10_PACKAGES[*]}"; declare -f make_wine10_root; } | sha256sum | cut -c1-16
}

wine10_ready() { [ "$(cat "$WINE10_ROOT/.quorvane-ready" 2>/dev/null)" = "$(wine10_recipe)" ]; }

# Makes the root when it is missing or its recipe changed; a second call does nothing. The root is
# made beside its place and moved there only when complete, so an interrupted attempt never
# leaves a root that looks ready. Its mounts are made in a mount namespace of its own, which
# takes them down with it: the root is never removed while anything is mounted in it.
make_wine10_root() {
  if wine10_ready; then echo "== Wine 10: the Debian 13 root in $WINE10_ROOT"; return 0; fi
  local parent new log mirror rc
  parent=$(dirname "$WINE10_ROOT")
  as_root mkdir -p "$parent"
  new="$WINE10_ROOT.new"
  log="$parent/wine10-root.log"
  mirror=$(debian_mirror) || return 1
  echo "== making the Debian 13 root for Wine 10 in $WINE10_ROOT (once per machine; several minutes)"
  SECONDS=0
  as_root rm -rf --one-file-system "$new"
  if ! as_root debootstrap --variant=minbase trixie "$new" "$mirror" >"$log.tmp" 2>&1; then
    as_root mv "$log.tmp" "$log"
    tail -20 "$log" >&2
    echo "debootstrap of Debian 13 from $mirror failed (see $log)" >&2
    return 1
  fi
  # /proc only now: mounted beforehand, debootstrap stopped half-way without a word.
  as_root unshare --mount --propagation private /bin/sh -c '
      mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
      chroot "$1" /bin/sh -c "apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $2 && apt-get clean"' \
    sh "$new" "${WINE10_PACKAGES[*]}" >>"$log.tmp" 2>&1
  rc=$?
  as_root mv "$log.tmp" "$log"
  if [ $rc != 0 ]; then
    tail -20 "$log" >&2
    echo "installing Wine 10 in the Debian 13 root failed (see $log)" >&2
    return 1
  fi
  wine10_recipe | as_root tee "$new/.quorvane-ready" >/dev/null
  as_root chmod 755 "$new"
  as_root rm -rf --one-file-system "$WINE10_ROOT"
  as_root mv "$new" "$WINE10_ROOT"
  echo "== the Debian 13 root took ${SECONDS} s"
}
