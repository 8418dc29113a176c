#!/usr/bin/env bash
# Progress is saved as it is made: a game killed (SIGKILL) at any moment comes back with the state it had
# at most a few seconds before the kill; a level-up is on disk within a frame or two; `close` leaves as a
# closed window does, with everything saved.
# usage: kill_saves.sh KELVARO WORK_DIR
set -u
kelvaro=$1 work=$2
export XDG_CONFIG_HOME="$work/config"
fail=0
# A save at most every 3 s, the check once a second: 4 s of frames and a little more for the frame order.
most_lost=250

fresh() {
  rm -rf "$work/data"
  mkdir -p "$work/data"
}

# Runs the game over a data folder (DATA, default the work's) with a script given on stdin; more options after it.
play() {
  "$kelvaro" --headless --no-render --data "${DATA:-$work/data}" --script /dev/stdin "$@" 2>>"$work/stderr"
}

# The coins the saved game starts with.
coins_at_start() { printf 'frames 1\nget player.money\n' | play | tail -1; }

mkdir -p "$work"
: > "$work/stderr"

# A session that changes the coins, the snags count and the city every half second of the game and tells
# the frame of each change, killed after frame N. The steps come at a pace near a played game's (a
# headless frame is far quicker than a shown one, while the writer thread's work, its fsyncs above all,
# takes real time): six times the real pace, so a writer held up a few hundred milliseconds by a busy disk
# still counts as a second or two of play. What the next start finds is one
# whole step of the session (all three fields from the same step), set at most most_lost frames before
# the kill and not before the session began.
session() {
  local kill_at=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir/data"
  { echo "net off"
    for ((i = 1; i <= 50; i++)); do
      echo "frames 30"
      echo "set player.money $((5000 + i))"
      echo "set player.stats_destroyed_snags $((i * 7))"
      echo "set player.profile_city c$i"
      echo "get frame"
      sleep 0.083
    done; } | DATA=$dir/data play --kill-after-frames "$kill_at" > "$dir/session" 2>/dev/null
  printf 'frames 1\nget player.money\nget player.stats_destroyed_snags\nget player.profile_city\n' |
    DATA=$dir/data play | tail -3 | tr '\n' ' ' > "$dir/said"
}

# Five fixed moments and eight drawn from a seeded generator (KILL_SEED, else the day's number): each day's
# runs kill at other moments, and a failure names its seed.
seed=${KILL_SEED:-$(( $(date +%s) / 86400 ))}
RANDOM=$seed
moments=(45 137 500 901 1333)
for ((n = 0; n < 8; n++)); do moments+=($((30 + (RANDOM * 32768 + RANDOM) % 1450))); done
for kill_at in "${moments[@]}"; do session "$kill_at" "$work/kill-$kill_at" & done
wait
for kill_at in "${moments[@]}"; do
  dir=$work/kill-$kill_at
  read -r coins snags city < "$dir/said"
  if [[ $coins == 1000 ]]; then
    # Nothing set yet made it: only right for a kill in the first seconds.
    if ((kill_at > most_lost)); then echo "killed after frame $kill_at (seed $seed): the start's 1000 coins came back"; fail=1; fi
    continue
  fi
  i=$((coins - 5000))
  set_at=$(sed -n "${i}p" "$dir/session")
  if [[ -z $set_at ]] || ((kill_at - set_at > most_lost || set_at > kill_at)); then
    echo "killed after frame $kill_at (seed $seed): the save holds $coins coins, set at frame '${set_at}'"
    fail=1
  elif [[ $snags != $((i * 7)) || $city != "c$i" ]]; then
    echo "killed after frame $kill_at (seed $seed): step $i's coins beside $snags snags and city $city, not one step's state"
    fail=1
  fi
done

# A level-up, a perk point spent and gems are on disk a frame after they happen, whenever the last
# timed save was.
for field in xp_level xp_point gem; do
  fresh
  printf 'net off\nframes 200\nset player.money 7777\nset player.%s 9\nframes 2\nkill\n' "$field" | play > /dev/null
  said=$(printf 'frames 1\nget player.money\nget player.%s\n' "$field" | play | tail -2 | tr '\n' ' ')
  if [[ $said != "7777 9 " ]]; then echo "$field 9 then a kill: the save has money, $field = $said"; fail=1; fi
done

# close saves what the last frame made, kill does not (no save has come due in half a second).
for leave in close kill; do
  fresh
  printf 'net off\nframes 200\nframes 30\nset player.money 4321\nframes 1\n%s\n' "$leave" | play > /dev/null
  coins=$(coins_at_start)
  if [[ $leave == close && $coins != 4321 ]] || [[ $leave == kill && $coins == 4321 ]]; then
    echo "$leave: the next start has $coins coins"
    fail=1
  fi
done

if ((fail)); then echo "--- stderr"; tail -20 "$work/stderr"; fi
exit $fail
