#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows program under Wine against the Linux program, byte for byte:
# the dialogue (standard output, the results file, the diagnostics before
# their traceback, the status) for a table of replies, and the command line
# (CSV, report, results files, pictures and index page) on the examples.
# A CSV cell of the methods beyond the four tests may differ in its last
# binary digits (csv_close.py prints each one): they call the C library's
# exp, erfc, sin ..., which round differently on the two systems.
# Diagnostics name full paths, which the two systems write each in its own
# form: the Windows one is mapped back through winepath before comparing.
#   compare_with_linux.sh LINUX_BINARY WINDOWS_EXE EXAMPLES_DIR
set -uo pipefail
linux=$(realpath "$1")
exe=$(realpath "$2")
examples=$(realpath "$3")
wine=${WINE:-wine}
here=$(cd "$(dirname "$0")" && pwd)
failures=0
cases=0
case_failed=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The scratch folder of one run: the examples, a folder, a read-only file.
scratch() {
  rm -rf "$work/$1" && mkdir -p "$work/$1" && cp "$examples"/*.txt "$work/$1/"
  mkdir "$work/$1/pasta"
  printf 'existente\n' >"$work/$1/existente.txt"
  printf 'Serie\n1971 1.5\n1972 x\n' >"$work/$1/ma.txt"
  printf 'Serie\n' >"$work/$1/vazia.txt"
}

# The diagnostics without the traceback, which names each system's own
# routines and addresses; Windows paths of the scratch folder read as Linux
# ones.
diagnostics() {
  local file=$1 dir=$2 windows_dir
  windows_dir=$(winepath -w "$dir" 2>/dev/null)
  sed -n '/^Image  /q;p' "$file" | W="$windows_dir" L="$dir" awk '{
    w = ENVIRON["W"]; l = ENVIRON["L"]
    at = index($0, w)
    if (at > 0) {
      rest = substr($0, at + length(w)); gsub(/\\/, "/", rest)
      $0 = substr($0, 1, at - 1) l rest
    }
    print
  }'
}

compare() {  # name, then the files of the two runs
  local name=$1 a=$2 b=$3
  if ! cmp -s "$a" "$b"; then
    echo "DIFFERENT $name"
    diff <(od -c "$a") <(od -c "$b") | head -20
    case_failed=1
  fi
}

# The same for two texts.
compare_text() {  # name, then the two texts
  if [ "$2" != "$3" ]; then
    echo "DIFFERENT $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -20
    case_failed=1
  fi
}

# Counts the case that has just been compared.
tally() {
  if [ "$case_failed" -ne 0 ]; then failures=$((failures + 1)); fi
  case_failed=0
}

# Runs `$@` in the scratch folder $work/run (the same full path for both
# systems, so that diagnostics name the same files), keeping everything it
# left as $work/$name.$system{,.out,.err,.status}.
run_in_scratch() {
  local name=$1 system=$2 input=$3
  shift 3
  scratch run
  (cd "$work/run" && printf '%b' "$input" | "$@" >"$work/$name.$system.out" 2>"$work/$name.$system.err"
   echo $? >"$work/$name.$system.status")
  diagnostics "$work/$name.$system.err" "$work/run" >"$work/$name.$system.diagnostics"
  mv "$work/run" "$work/$name.$system"
}

# --help without its sentence on the statuses of a stopped batch.
stop_sentence_out() {
  sed -z 's/129, 130,\n131[^.]*\./(the stops'"'"' statuses)./' "$1"
}

# Everything the two runs of a case left, compared; standard output as a CSV
# table when `csv` follows the name.
compare_runs() {
  local name=$1 as=${2:-bytes}
  if [ "$as" = help ]; then
    # The one sentence that differs by design: the stops' statuses, signals
    # on Linux and console events on Windows.
    compare "$name: standard output" <(stop_sentence_out "$work/$name.linux.out") \
      <(stop_sentence_out "$work/$name.windows.out")
  elif [ "$as" = csv ]; then
    if ! python3 "$here/csv_close.py" "$work/$name.linux.out" "$work/$name.windows.out"; then
      echo "DIFFERENT $name: CSV table"
      case_failed=1
    fi
  else
    compare "$name: standard output" "$work/$name.linux.out" "$work/$name.windows.out"
  fi
  compare "$name: diagnostics" "$work/$name.linux.diagnostics" "$work/$name.windows.diagnostics"
  compare "$name: status" "$work/$name.linux.status" "$work/$name.windows.status"
  compare_text "$name: files left" "$(cd "$work/$name.linux" && ls -R)" "$(cd "$work/$name.windows" && ls -R)"
  while IFS= read -r file; do
    compare "$name: $file" "$work/$name.linux/$file" "$work/$name.windows/$file"
  done < <(cd "$work/$name.linux" && find . -type f | sort)
  tally
}

# One dialogue run on each system with the same replies.
dialogue() {
  local name=$1 replies=$2
  cases=$((cases + 1))
  run_in_scratch "$name" linux "$replies" "$linux"
  run_in_scratch "$name" windows "$replies" "$wine" "$exe"
  compare_runs "$name"
}

dialogue precipitacao 'precipitacao.txt\nr.txt\nN\n'
dialogue precipitacao_split 'precipitacao.txt\nr.txt\nS\n17\n'
dialogue longo 'caudal_longo.txt\nr.txt\nN\n'
dialogue empates 'precipitacao_empates.txt\nr.txt\nS\n5\n'
dialogue crlf_replies 'precipitacao.txt\r\nr.txt\r\nn\r\n'
dialogue blanks_around '  precipitacao.txt  \n r.txt\nN\n'
dialogue split_out_of_range 'precipitacao.txt\nr.txt\nS\n400\n'
dialogue split_not_a_number 'precipitacao.txt\nr.txt\nS\nx\n'
dialogue missing_series 'nao_existe.txt\nr.txt\nN\n'
dialogue missing_folder 'nao/existe.txt\nr.txt\nN\n'
dialogue series_is_folder 'pasta\nr.txt\nN\n'
dialogue results_exist 'precipitacao.txt\nexistente.txt\nN\n'
dialogue results_is_folder 'precipitacao.txt\npasta\nN\n'
dialogue results_in_missing_folder 'precipitacao.txt\nnao/r.txt\nN\n'
dialogue empty_name '\nr.txt\nN\n'
dialogue bad_value 'ma.txt\nr.txt\nN\n'
dialogue title_only 'vazia.txt\nr.txt\nN\n'
dialogue input_ends_early 'precipitacao.txt\n'
dialogue no_input ''

# The command line on the examples, standard input empty.
command_line() {
  local name=$1
  shift
  cases=$((cases + 1))
  run_in_scratch "$name" linux "" "$linux" "$@"
  run_in_scratch "$name" windows "" "$wine" "$exe" "$@"
  case " $* " in
    *" --csv "*) compare_runs "$name" csv ;;
    *" --help "*) compare_runs "$name" help ;;
    *) compare_runs "$name" ;;
  esac
}

command_line csv --csv precipitacao.txt caudal_longo.txt precipitacao_empates.txt
command_line report precipitacao.txt caudal_longo.txt precipitacao_empates.txt
command_line csv_split --csv --n1 10 precipitacao.txt precipitacao_empates.txt
command_line results_and_plot --results-dir resultados --plot figuras precipitacao.txt caudal_longo.txt
command_line failing_series --csv ma.txt nao_existe.txt precipitacao.txt
command_line usage_error --n1
command_line version --version
command_line help --help

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
