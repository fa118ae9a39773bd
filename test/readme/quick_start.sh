#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Follows the README and the manual in a fresh clone as a user types them:
# every shell block (```sh) of README.md, then of each page of doc/ in name
# order, each file's blocks in order, in one shell, each with the replies
# the text tells the user to type (the backquoted texts after "type" in the
# paragraph above the block) on its standard input, and nothing otherwise;
# then every block once more, as a user who runs them again. A ```text
# block right under a shell block is its output as shown: each of its lines
# must be a line of what the command writes. The Python
# block runs with Debian's python3-pandas, the R block with r-base-core,
# where they are installed (else they are reported as skipped). Each command
# must succeed and leave the shell in the clone's top folder; the install
# step installs under a scratch DESTDIR.
# CMake is run with the test suite's libraries hidden (GoogleTest, Google
# Benchmark, zlib, Python), as on a machine that has only what building the
# program needs: the program must still be built and run, and the
# configuration must say once that the tests are not configured. The block
# that runs the test suite is not typed here: it is .ci/run's first command
# (checked to be the same text), run there in a fresh clone already.
# README.md itself must stay within 300 lines.
# Usage: test/readme/quick_start.sh [repository]   (default: this one; its
# committed state is cloned, not the working tree)
set -euo pipefail
repository=$(cd "${1:-$(dirname "$0")/../..}" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone="$work/clone"
git clone -q "$repository" "$clone"

# The README is the front door; the manual in doc/ holds the rest.
readme_lines=$(wc -l <"$clone/README.md")
if [ "$readme_lines" -gt 300 ]; then
  echo "quick_start: README.md has $readme_lines lines, more than 300: move the details to doc/" >&2
  exit 1
fi

# The files typed: the README first (it builds the program), then the manual.
documents=("$clone/README.md")
for page in "$clone"/doc/*.md; do
  [ -f "$page" ] && documents+=("$page")
done

# Writes block N's text to N.sh (or N.py, N.R), its replies, one per line,
# to N.in, and the file it comes from to N.from. A ```text block that follows
# a shell block with only blank lines between shows that command's output:
# it goes to N.expect, and each of its lines must be a line of the output.
awk -v out="$work" -v top="$clone/" '
  FNR == 1 { last = ""; paragraph = ""; block = 0; fenced = 0; after = 0; expect = "" }
  function flush_paragraph() { if (paragraph != "") last = paragraph; paragraph = "" }
  /^```(sh|python|r)$/ {
    flush_paragraph()
    block = 1; ++count
    language = substr($0, 4)
    file = out "/" count (language == "sh" ? ".sh" : language == "python" ? ".py" : ".R")
    printf "" > file
    replies = out "/" count ".in"
    printf "" > replies
    at = index(last, "type ")
    rest = at && language == "sh" ? substr(last, at) : ""
    while (match(rest, /`[^`]*`/)) {
      print substr(rest, RSTART + 1, RLENGTH - 2) > replies
      rest = substr(rest, RSTART + RLENGTH)
    }
    close(replies)
    from = FILENAME
    sub("^" top, "", from)
    print from > (out "/" count ".from")
    close(out "/" count ".from")
    last = ""
    next
  }
  /^```/ {
    if (block) {
      close(file)
      after = language == "sh" ? count : 0
      block = 0
      next
    }
    if (fenced) {
      fenced = 0
      if (expect != "") close(expect)
      expect = ""
      next
    }
    fenced = 1
    if ($0 == "```text" && after) {
      expect = out "/" after ".expect"
      printf "" > expect
    }
    after = 0
    next
  }
  block { print > file; next }
  fenced { if (expect != "") print > expect; next }
  /^[[:space:]]*$/ { flush_paragraph(); next }
  { after = 0; paragraph = paragraph " " $0 }
  END { print count + 0 > (out "/count") }
' "${documents[@]}"

count=$(cat "$work/count")
if [ "$count" -eq 0 ]; then
  echo "quick_start: no shell block in README.md or doc/" >&2
  exit 1
fi

# The README's test command is .ci/run's first command, word for word, and
# the only block that runs the suite.
suite_block=$(grep -l 'ctest --test-dir' "$work"/*.sh || true)
if [ -z "$suite_block" ] || [ "$(printf '%s\n' "$suite_block" | wc -l)" -ne 1 ] ||
  [ "$(cat "${suite_block%.sh}.from")" != README.md ] ||
  ! grep -qxF "$(cat "$suite_block")" "$clone/.ci/run"; then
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
# the folder changes it for the next one. Installing goes under DESTDIR.
destdir="$work/installed"
# Debian's Python first: python3-pandas is installed for it.
python=
for candidate in /usr/bin/python3 "$(command -v python3 || true)"; do
  if [ -x "$candidate" ] && "$candidate" -c 'import pandas' 2>/dev/null; then
    python=$candidate
    break
  fi
done
have_r=0
command -v Rscript >/dev/null && have_r=1
typed="$work/typed.sh"
ran=0
{
  printf 'export PATH=%q:"$PATH"\n' "$work/bin"
  printf 'export DESTDIR=%q\n' "$destdir"
  printf 'cd %q || exit 1\n' "$clone"
  for round in first second; do
    for ((i = 1; i <= count; ++i)); do
      from=$(cat "$work/$i.from")
      if [ -f "$work/$i.sh" ]; then
        [ "$work/$i.sh" = "$suite_block" ] && continue
        text=$(cat "$work/$i.sh")
        command_text="{
$text
}"
      elif [ -f "$work/$i.py" ]; then
        if [ -z "$python" ]; then
          printf 'echo %q\n' "== block $i ($from) skipped: Python with pandas (python3-pandas) is not installed"
          continue
        fi
        text=$(cat "$work/$i.py")
        command_text="$(printf %q "$python") $(printf %q "$work/$i.py")"
      else
        if [ "$have_r" -eq 0 ]; then
          printf 'echo %q\n' "== block $i ($from) skipped: R (r-base-core) is not installed"
          continue
        fi
        text=$(cat "$work/$i.R")
        command_text="Rscript $(printf %q "$work/$i.R")"
      fi
      ran=$((ran + 1))
      replies="$work/$i.in"
      [ -s "$replies" ] || replies=/dev/null
      printf 'echo %q\n' "== block $i ($from, $round run): $text"
      if [ -f "$work/$i.expect" ]; then
        output="$work/$i.out"
        printf '%s < %q > %q\n' "$command_text" "$replies" "$output"
        printf 'status=$?\n'
        printf 'cat %q\n' "$output"
        # The output shown under the block, line by line (results files end
        # their lines with a carriage return), once the status is checked.
        check=$(printf 'while IFS= read -r line; do [ -z "$line" ] || tr -d "\\r" < %q | grep -qxF -- "$line" || { echo "block %d (%s): its output has no line \\"$line\\" as the text under it shows" >&2; exit 1; }; done < %q\n' \
          "$output" "$i" "$from" "$work/$i.expect")
      else
        check=
        printf '%s < %q\n' "$command_text" "$replies"
        printf 'status=$?\n'
      fi
      echo 'echo'  # a prompt leaves the cursor on its line
      printf 'if [ $status -ne 0 ]; then echo "block %d (%s) failed with status $status (%s run)" >&2; exit 1; fi\n' "$i" "$from" "$round"
      [ -z "$check" ] || printf '%s\n' "$check"
      printf 'if [ "$PWD" != %q ]; then echo "block %d (%s) left the shell in $PWD" >&2; exit 1; fi\n' \
        "$clone" "$i" "$from"
    done
  done
  printf 'echo "== README and doc/: all %d commands worked, twice"\n' "$((ran / 2))"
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
for made in tabela.csv doc/precipitacao.txt.svg doc/index.html; do
  [ -s "$clone/$made" ] || { echo "quick_start: the README's and doc/'s commands did not write $made" >&2; exit 1; }
done
[ -x "$destdir/usr/local/bin/hydrorand" ] || { echo "quick_start: nothing installed" >&2; exit 1; }
echo "== README: built and ran without the test libraries"
