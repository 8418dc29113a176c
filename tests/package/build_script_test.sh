#!/usr/bin/env bash
# scripts/build on a tree that lacks what scripts/install-deps brings: it stops with one line that names
# what is missing and says to run scripts/install-deps, before building anything.
# usage: build_script_test.sh SOURCE_DIR SCRATCH
set -u
src=$1 scratch=$2
rm -rf "$scratch"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A tree of scripts/build and the npm pins beside a CMakeLists.txt of the case's.
tree() {
  local t="$scratch/$1"
  mkdir -p "$t/scripts"
  cp "$src/scripts/build" "$src/scripts/install-npm-assets" "$t/scripts/"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(t NONE)\n%s\n' "$2" > "$t/CMakeLists.txt"
  echo "$t"
}
# The npm sets laid out as scripts/install-npm-assets leaves them.
npm_sets() {
  local want pkg
  want=$(sed -n 's/^want="\(.*\)"$/\1/p' "$1/scripts/install-npm-assets")
  for pkg in $want; do
    mkdir -p "$1/third_party/npm/node_modules/${pkg%@*}"
    printf '{"name": "%s", "version": "%s"}\n' "${pkg%@*}" "${pkg##*@}" > "$1/third_party/npm/node_modules/${pkg%@*}/package.json"
  done
}
check() {  # case tree expected-words...
  local what=$1 t=$2 out rc
  shift 2
  out=$("$t/scripts/build" 2>&1)
  rc=$?
  [[ $rc -ne 0 ]] || fail "$what: scripts/build succeeded"
  [[ $out == *"run scripts/install-deps"* ]] || fail "$what: no word of scripts/install-deps in: $out"
  for w in "$@"; do [[ $out == *"$w"* ]] || fail "$what: $w not named in: $out"; done
  [[ ! -e $t/build/build.ninja ]] || fail "$what: went on to generate a build"
}

# A fresh clone: no font or icon sets.
t=$(tree fresh '')
check "no npm sets" "$t" "vazirmatn@" "third_party/npm"
# One set at another version than the pinned one counts as missing.
t=$(tree stale '')
npm_sets "$t"
sed -i 's/"version": "[^"]*"/"version": "0.0.1"/' "$t/third_party/npm/node_modules/vazirmatn/package.json"
check "an npm set at another version" "$t" "vazirmatn@"
# Every npm set there, a Debian package missing: configuring fails and says so.
t=$(tree nodeb 'find_package(KelvaroNoSuchPackage REQUIRED)')
npm_sets "$t"
check "a missing Debian package" "$t" "KelvaroNoSuchPackage" "build/configure.log"

rm -rf "$scratch"
if ((failures)); then exit 1; fi
echo "scripts/build names what is missing and scripts/install-deps in each case"
