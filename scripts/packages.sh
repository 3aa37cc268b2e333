# The Debian packages the project needs, in one place: the scripts install
# from these lists, debian/control's Build-Depends and the README's hand-build
# line are made from them (tests/package/package-lists checks that they
# agree). No name is tied to one compiler version, so the same names serve
# Debian 12 and 13.
#
# Sourced by the scripts: need_packages installs what is missing, as root
# directly or else through sudo. Run as a command it prints a list:
#   bash scripts/packages.sh build-depends|check-depends|hand-build|all
# (check-depends: those of build-depends that only the tests need)

# What building the library, the viewer and the tools takes (the viewer
# uses Xlib itself beside GLUT; CMake's FindGLUT asks pkg-config first, so
# a build without it could link GLUT otherwise, and it serves the example
# consumer in the tests too).
BUILD_PACKAGES=(make g++ cmake libglut-dev libglu1-mesa-dev libgl-dev libx11-dev pkgconf)
# What the tests without a display add: the test framework, the XTest
# library the viewer's tests drive windows with, netpbm as a peer, the man
# page and desktop entry linters, and setfacl for the test that a save keeps
# ACLs (skipped without it, so a package build needs it too). Only the tests
# need them: debian/control marks them <!nocheck>.
CHECK_PACKAGES=(libgtest-dev libxtst-dev netpbm groff-base mandoc desktop-file-utils acl)
# What the viewer's end-to-end tests and a headless scripts/run add: a
# virtual X server with its GL driver and tools to drive and read windows.
DISPLAY_PACKAGES=(xvfb libgl1-mesa-dri xdotool x11-apps openbox)
# A second compiler with its sanitizer and fuzzer runtimes (scripts/fuzz).
SANITIZER_PACKAGES=(clang libclang-rt-dev)
# What the rest of scripts/test adds: those, valgrind, ImageMagick as a
# second PGM peer (its interop tests are skipped where it is missing, as in a
# package build), and clang-format for the check of the C++ files' format.
EXTRA_TEST_PACKAGES=("${SANITIZER_PACKAGES[@]}" valgrind imagemagick clang-format)
# mkfs.btrfs, for the test that a full copy-on-write disk keeps a file that a
# save rewrites in place (skipped where it is missing; mkfs.ext2 comes with
# every Debian system).
FILESYSTEM_TEST_PACKAGES=(btrfs-progs)
TEST_PACKAGES=("${CHECK_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" "${EXTRA_TEST_PACKAGES[@]}"
    "${FILESYSTEM_TEST_PACKAGES[@]}")
# Part of build-essential, which Debian package builds assume: not named in
# Build-Depends.
BUILD_ESSENTIAL=(make g++)

# How long need_packages lets apt-get wait for a dpkg lock held by another
# package manager, in seconds.
APT_LOCK_WAIT=${APT_LOCK_WAIT:-600}

need_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing Debian packages: ${missing[*]}" >&2
            echo "Neither root nor sudo is available to install them. As root, run:" >&2
            echo "    apt-get install ${missing[*]}" >&2
            echo "then run this command again." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    # sudo resets the environment: the variable is set by env under it.
    # Another apt or dpkg at work (unattended upgrades) holds the dpkg lock
    # for a while: apt-get waits for it, up to APT_LOCK_WAIT seconds.
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get
        -o DPkg::Lock::Timeout="$APT_LOCK_WAIT")
    "${apt[@]}" update -qq
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

jobs_for_build() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    [ "$n" -gt 8 ] && n=8
    echo "$n"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    case ${1:-} in
    build-depends)
        for pkg in "${BUILD_PACKAGES[@]}" "${CHECK_PACKAGES[@]}"; do
            [[ " ${BUILD_ESSENTIAL[*]} " == *" $pkg "* ]] || echo "$pkg"
        done ;;
    check-depends) printf '%s\n' "${CHECK_PACKAGES[@]}" ;;
    hand-build) printf '%s\n' "${BUILD_PACKAGES[@]}" "${CHECK_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" ;;
    all) printf '%s\n' "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" ;;
    *) echo "usage: bash scripts/packages.sh build-depends|check-depends|hand-build|all" >&2; exit 2 ;;
    esac
fi
