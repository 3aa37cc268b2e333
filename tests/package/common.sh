# Sourced by the package tests: failure reporting, a scratch directory
# removed on exit, and the example's image and expected output.
set -euo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pgmview-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Runs a command quietly; on failure shows its output and fails the test.
quietly() {
    local log=$scratch/command.log
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        fail "command failed: $*"
        return 1
    fi
}

# Installs the build tree BUILD as `cmake --install BUILD` does, from a copy
# of its install script in the directory DIR: the manifest and the record of
# the directories made land in DIR, and those of the user's own install in
# BUILD, which its uninstall target reads, stay as they are. Options after
# DIR go to cmake (-DCMAKE_INSTALL_PREFIX=...); DESTDIR is honoured.
install_copy() { # build, dir, cmake options...
    local build=$1 dir=$2 script
    shift 2
    local own="\"$build/\${CMAKE_INSTALL_MANIFEST}\"" copy="\"$dir/\${CMAKE_INSTALL_MANIFEST}\""
    script=$(<"$build/cmake_install.cmake")
    if [[ $script != *"$own"* ]]; then
        fail "$build/cmake_install.cmake does not write its manifest as $own"
        return 1
    fi
    # The subdirectories' scripts too, for an install script that includes
    # them relative to itself.
    local sub
    while IFS= read -r sub; do
        mkdir -p "$dir/${sub%/*}"
        cp "$build/$sub" "$dir/$sub"
    done < <(cd "$build" && find . -path ./CMakeFiles -prune -o -path '*/_deps' -prune -o \
        -name cmake_install.cmake -print)
    printf '%s\n' "${script//"$own"/"$copy"}" >"$dir/cmake_install.cmake"
    local before after
    before=$(cksum "$build"/install_*.txt 2>/dev/null || true)
    quietly cmake "$@" -P "$dir/cmake_install.cmake" || return 1
    after=$(cksum "$build"/install_*.txt 2>/dev/null || true)
    [ "$before" = "$after" ] || fail "installing from a copy changed the build tree's install records"
    [ -s "$dir/install_manifest.txt" ] || fail "the copy's install wrote no manifest in $dir"
}

# A 3 x 2 image with samples 7 to 200, and what pgmreport prints for it.
example_image=$scratch/example.pgm
printf 'P5\n3 2\n255\n\007\020\040\100\200\310' >"$example_image"
example_report='===== Pgm =====
Width: 3 pixels.
Height: 2 pixels.
Max Value: 255
Data Size: 6 bytes.

Samples: 7 to 200'

# Runs an example program on the image and compares what it prints.
check_example() { # label, program
    local out
    if ! out=$("$2" "$example_image" 2>&1); then
        fail "$1: $2 failed: $out"
    elif [ "$out" != "$example_report" ]; then
        fail "$1: unexpected output:"$'\n'"$out"
    else
        echo "$1: the example builds and runs"
    fi
}
