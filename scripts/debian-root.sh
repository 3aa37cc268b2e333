# Sourced by scripts/fresh-debian and scripts/package-check: a minimal Debian
# root made with debootstrap in a scratch directory, commands run in it, and
# its removal on exit. Needs root (debootstrap, chroot, mounts).
#
# The caller sets release (bookworm, trixie, ...) and logs (a directory for
# the logs), then calls make_root; the root is $target, the scratch
# directory $work. The mirror is $DEBIAN_MIRROR (default
# http://deb.debian.org/debian).

mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/pgmview-$release.XXXXXX")
target=$work/root
# The mounts live in a mount namespace of their own and end with it; anything
# still mounted under the scratch directory is unmounted here all the same.
cleanup() {
    local mnt
    for mnt in $(findmnt -rn -o TARGET | grep -F "$work/" | sort -r); do
        umount -l "$mnt" 2>/dev/null || true
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# Makes the root $target: debootstrap (minbase), the host's resolver and name.
make_root() {
    local start=$SECONDS
    echo "=== debootstrap $release (minbase) from $mirror"
    if ! debootstrap --variant=minbase "$release" "$target" "$mirror" >"$logs/debootstrap.log" 2>&1; then
        tail -n 20 "$logs/debootstrap.log"
        exit 1
    fi
    echo "root ready in $((SECONDS - start)) s: Debian $(cat "$target/etc/debian_version")"
    cp /etc/resolv.conf "$target/etc/resolv.conf"
    echo "127.0.1.1 $(hostname)" >>"$target/etc/hosts"
}

# Runs a shell command in ROOT from /src/pgmview, with a clean environment (no
# DISPLAY), as USER; its output goes to the log NAME. Prints the status and
# the time.
in_root() { # root, user, log name, command
    local dir=$1 user=$2 log=$logs/$3.log command=$4 status=0 start=$SECONDS
    unshare --mount --pid --fork --propagation private bash -s "$dir" "$user" "$command" \
        >"$log" 2>&1 <<'EOF' || status=$?
set -eu
target=$1 user=$2 command=$3
mount -t proc proc "$target/proc"
mount -t sysfs sysfs "$target/sys"
mount --bind /dev "$target/dev"
mount -t tmpfs tmpfs "$target/dev/shm"
mount -t tmpfs tmpfs "$target/tmp"
home=/home/$user
[ "$user" = root ] && home=/root
exec chroot "$target" runuser -u "$user" -- env -i HOME="$home" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash -c "cd /src/pgmview && $command"
EOF
    echo "$3: exit status $status after $((SECONDS - start)) s (log: $log)"
    return $status
}
