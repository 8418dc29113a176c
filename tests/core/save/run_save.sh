#!/usr/bin/env bash
# Runs one headless save-file scenario over a data folder prepared as the script's header says, then
# checks the folder.
# usage: run_save.sh KELVARO SCRIPT WORK_DIR
# Header lines of the script (comments before the first command):
#   # data: TEXT          one line of the save file `data`, read as printf %b reads it (\xEF, \\, ...)
#   # file NAME: TEXT     one line of another file NAME in the data folder, read the same way
#   # data-file: FILE     the save file `data` is a copy of FILE (beside the script)
#   # junk: BYTES         that many pseudo-random bytes (the same at every run) added to `data`
#   # data-is: folder     a folder in the place of `data`;  loop: a symbolic link to itself
#   # mode: OCTAL         the mode of `data`; under root the game runs as nobody (setpriv), for whom the bits
#                         bind, or the test is skipped
#   # fsize: KIB          no file the game writes may grow past KIB kibibytes (as on a full disk)
#   # args: ...           more options for the game
#   # stdout: TEXT        the game's output must contain TEXT
#   # after: COMMAND      a shell command run in the data folder after the game; it must succeed
set -u
kelvaro=$1 script=$2 work=$3

rm -rf "$work"
mkdir -p "$work/data"
# The player's own settings of this machine never reach the game under test.
export XDG_CONFIG_HOME="$work/config"
data="$work/data"

args=() want=() after=() fsize="" mode="" shape=""
while IFS= read -r line; do
  [[ $line == \#* ]] || break
  case $line in
    "# data: "*) printf '%b\n' "${line#"# data: "}" >> "$data/data" ;;
    "# file "*:*) rest=${line#"# file "}; name=${rest%%:*}; printf '%b\n' "${rest#*: }" >> "$data/$name" ;;
    "# data-file: "*) cp "$(dirname "$script")/${line#"# data-file: "}" "$data/data" ;;
    "# junk: "*) python3 -c 'import random,sys; random.seed(10); sys.stdout.buffer.write(random.randbytes(int(sys.argv[1])))' \
                   "${line#"# junk: "}" >> "$data/data" ;;
    "# data-is: "*) shape=${line#"# data-is: "} ;;
    "# mode: "*) mode=${line#"# mode: "} ;;
    "# fsize: "*) fsize=${line#"# fsize: "} ;;
    "# args: "*) read -r -a more <<< "${line#"# args: "}"; args+=("${more[@]}") ;;
    "# stdout: "*) want+=("${line#"# stdout: "}") ;;
    "# after: "*) after+=("${line#"# after: "}") ;;
  esac
done < "$script"

case $shape in
  "") ;;
  folder) rm -f "$data/data"; mkdir "$data/data" ;;
  loop) rm -f "$data/data"; ln -s data "$data/data" ;;
  *) echo "$script: data-is takes folder or loop"; exit 1 ;;
esac
as=()
if [[ -n $mode ]]; then
  if [[ $(id -u) == 0 ]]; then
    if ! command -v setpriv >/dev/null || ! setpriv --reuid=nobody --regid=nogroup --clear-groups "$kelvaro" --help >/dev/null 2>&1; then
      echo "$script: skipped: permission bits do not stop root, and nobody cannot run the game here"
      exit 77
    fi
    chown -R nobody:nogroup "$data"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  chmod "$mode" "$data/data"
fi

# A refused connection for the login, as in every scenario.
out=$( (
  cd "$work" || exit 1
  if [[ -n $fsize ]]; then trap '' XFSZ; ulimit -f "$fsize"; fi
  exec timeout 60 "${as[@]}" "$kelvaro" --headless --no-render --data "$data" --script "$script" \
       --set server_directory=http://127.0.0.1:9/ "${args[@]}"
) 2>"$work/stderr")
rc=$?
[[ -n $mode ]] && chmod -R u+rwX "$data"
echo "$out"
cat "$work/stderr"
status=0
if ((rc != 0)); then echo "$script: exit $rc"; status=1; fi
for w in "${want[@]}"; do
  grep -qF -- "$w" <<< "$out" || { echo "$script: the output does not say: $w"; status=1; }
done
for a in "${after[@]}"; do
  (cd "$data" && eval "$a") || { echo "$script: after the game this does not hold: $a"; status=1; }
done
exit $status
