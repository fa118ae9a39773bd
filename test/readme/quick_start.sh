#!/usr/bin/env bash
# Follows the README's Quick start in a fresh clone as a user types it: every
# command block of the section, in order, in one shell, each with the replies
# the README tells the user to type (the backquoted texts after "type" in the
# paragraph above the block) on its standard input, and nothing otherwise.
# Each command must succeed and leave the shell in the clone's top folder.
# CMake is run with the test suite's libraries hidden (GoogleTest, Google
# Benchmark, zlib, Python), as on a machine that has only what building the
# program needs: the program must still be built and run, and the
# configuration must say once that the tests are not configured. The block
# that runs the test suite is not typed here: it is .ci/run's first command
# (checked to be the same text), run there in a fresh clone already.
# Usage: test/readme/quick_start.sh [repository]   (default: this one; its
# committed state is cloned, not the working tree)
set -euo pipefail
repository=$(cd "${1:-$(dirname "$0")/../..}" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone="$work/clone"
git clone -q "$repository" "$clone"

# Writes block N's text to N.sh and its replies, one per line, to N.in.
awk -v out="$work" '
  function flush_paragraph() { if (paragraph != "") last = paragraph; paragraph = "" }
  /^## / { in_section = ($0 == "## Quick start"); block = 0; next }
  !in_section { next }
  /^    / {
    if (!block) {
      flush_paragraph()
      block = 1; ++count
      replies = out "/" count ".in"
      printf "" > replies
      at = index(last, "type ")
      rest = at ? substr(last, at) : ""
      while (match(rest, /`[^`]*`/)) {
        print substr(rest, RSTART + 1, RLENGTH - 2) > replies
        rest = substr(rest, RSTART + RLENGTH)
      }
      close(replies)
      last = ""
    }
    print substr($0, 5) > (out "/" count ".sh")
    next
  }
  /^[[:space:]]*$/ { if (block) close(out "/" count ".sh"); block = 0; flush_paragraph(); next }
  { block = 0; paragraph = paragraph " " $0 }
  END { print count + 0 > (out "/count") }
' "$clone/README.md"

count=$(cat "$work/count")
if [ "$count" -eq 0 ]; then
  echo "quick_start: no command under \"## Quick start\" in README.md" >&2
  exit 1
fi

# The README's test command is .ci/run's first command, word for word.
suite_block=$(grep -l 'ctest' "$work"/*.sh || true)
if [ -z "$suite_block" ] || ! grep -qxF "$(cat "$suite_block")" "$clone/.ci/run"; then
  echo "quick_start: the Quick start's test command is not .ci/run's" >&2
  exit 1
fi

# A cmake that hides the test suite's libraries from every configuration.
real_cmake=$(command -v cmake)
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<WRAPPER
#!/usr/bin/env bash
for argument in "\$@"; do
  case "\$argument" in
    -S*|-B*)
      exec "$real_cmake" "\$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \\
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON \\
        -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON ;;
  esac
done
exec "$real_cmake" "\$@"
WRAPPER
chmod +x "$work/bin/cmake"

# One shell for all the commands, as in a terminal: a command that changes
# the folder changes it for the next one.
typed="$work/typed.sh"
{
  printf 'export PATH=%q:"$PATH"\n' "$work/bin"
  printf 'cd %q || exit 1\n' "$clone"
  for ((i = 1; i <= count; ++i)); do
    [ "$work/$i.sh" = "$suite_block" ] && continue
    replies="$work/$i.in"
    [ -s "$replies" ] || replies=/dev/null
    printf 'echo %q\n' "== Quick start $i: $(cat "$work/$i.sh")"
    printf '{\n%s\n} < %q\n' "$(cat "$work/$i.sh")" "$replies"
    printf 'status=$?\n'
    echo 'echo'  # a prompt leaves the cursor on its line
    printf 'if [ $status -ne 0 ]; then echo "Quick start %d failed with status $status" >&2; exit 1; fi\n' "$i"
    printf 'if [ "$PWD" != %q ]; then echo "Quick start %d left the shell in $PWD" >&2; exit 1; fi\n' \
      "$clone" "$i"
  done
  printf 'echo "== Quick start: all %d commands worked"\n' "$((count - 1))"
} >"$typed"
log="$work/typed.log"
bash "$typed" 2>&1 | tee "$log"

# The program was built without the test libraries, and it ran.
[ -x "$clone/build/hydrorand" ] || { echo "quick_start: build/hydrorand was not built" >&2; exit 1; }
[ ! -e "$clone/build/test" ] || { echo "quick_start: the tests were configured with GoogleTest hidden" >&2; exit 1; }
[ -s "$clone/scratch/resultados.txt" ] || { echo "quick_start: the dialogue wrote no results file" >&2; exit 1; }
notices=$(grep -c 'the tests are not configured' "$log" || true)
configures=$(grep -c '^-- Configuring done' "$log" || true)
if [ "$notices" -ne "$configures" ] || [ "$notices" -eq 0 ]; then
  echo "quick_start: $configures configurations said $notices times that the tests are not configured" >&2
  exit 1
fi
echo "== Quick start: built and ran without the test libraries"
