# Sourced by the scripts: installs Debian packages that are missing, as root
# directly or else through sudo.

need_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# What building the viewer, the library and its tools takes.
BUILD_PACKAGES=(cmake make g++ freeglut3-dev libglu1-mesa-dev libgl-dev)
# What the tests add: the test framework, a second compiler and its
# sanitizer and fuzzer runtimes, a virtual X server with tools to drive and
# read windows, netpbm as a peer, valgrind.
TEST_PACKAGES=(googletest libgtest-dev clang libclang-rt-14-dev xvfb xdotool x11-apps
    libx11-dev libxtst-dev libgl1-mesa-dri netpbm valgrind)

jobs_for_build() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    [ "$n" -gt 8 ] && n=8
    echo "$n"
}
