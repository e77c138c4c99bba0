#!/usr/bin/env bash
# The checks beside the tests (scripts/test.sh checks the format first, the lint after its build):
#   scripts/check.sh format               every C++ file under libs/ apps/ tests/ bench/ fuzz/ is as
#                                         clang-format and the root .clang-format write it
#   scripts/check.sh lint [--all] [--record] TREE
#                                         clang-tidy with the root .clang-tidy finds nothing in libs/
#                                         or apps/, through the compile commands of the built tree
#                                         TREE; with --record a clean lint of a committed tree
#                                         records HEAD
#   scripts/check.sh [--all] TREE         both
# Each names every file it fails on and exits non-zero.
#
# Linting everything takes longer than a run on a 2-core machine can spare, so the lint checks
# the sources that changed since the last commit known to be lint-clean, and every source that
# includes a changed header (from the build's own dependency records). That commit is recorded in
# .ci/lint-clean, so a fresh clone knows it. `lint --record`, clean over a committed work tree,
# records HEAD there; commit the file with your next change. A plain run (the tests') never
# writes it, so a test run leaves the checkout as it found it. The whole of libs/ and apps/ is
# linted with --all, when nothing is recorded or the record is not in this history, and when
# .clang-tidy or the flags of every target (the root CMakeLists.txt,
# cmake/Varnolt{Common,Helpers,Qt}.cmake) changed. A file whose change is only in blanks (a
# reformat) is not linted again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mark=.ci/lint-clean

check_format() {
  local files offending
  if ! command -v clang-format >/dev/null 2>&1; then
    echo "format: clang-format is not installed (scripts/deps.sh installs it)" >&2
    return 1
  fi
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- libs apps tests bench fuzz \
    | grep -E '\.(h|cpp)$' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
  # clang-format reports each place it would change; one line per file is enough here.
  mapfile -t offending < <(printf '%s\0' "${files[@]}" \
    | xargs -0 -n 50 -P "$(nproc)" clang-format --style=file --dry-run 2>&1 \
    | sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' \
    | sed "s|^$root/||" | sort -u)
  if [ ${#offending[@]} -gt 0 ]; then
    echo "format: ${#offending[@]} of ${#files[@]} files are not as clang-format writes them" \
      "(clang-format -i <file> rewrites one):"
    printf '  %s\n' "${offending[@]}"
    return 1
  fi
  echo "format: all ${#files[@]} files as clang-format writes them"
}

# Writes TREE/lint/compile_commands.json with one entry per source under libs/ and apps/ (a unity
# build's batches are split back into their sources) and prints the sources to lint, one a line.
# $1: the tree, $2: "all" or a file with the changed paths (relative to the root), one a line.
lint_selection() {
  python3 - "$root" "$1" "$2" <<'PYTHON'
import json, os, re, shlex, subprocess, sys

root, tree, changed_list = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
linted = tuple(os.path.join(root, folder) + os.sep for folder in ("libs", "apps"))
entries = json.load(open(os.path.join(tree, "compile_commands.json")))

def absolute(directory, path):
    return os.path.normpath(os.path.join(directory, path))

lint_entries = []     # one per source under libs/ and apps/
object_sources = {}   # object file -> the sources compiled into it
include = re.compile(r'^#include "(.*)"$')
for entry in entries:
    source = absolute(entry["directory"], entry["file"])
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    output = absolute(entry["directory"], entry.get("output") or arguments[arguments.index("-o") + 1])
    sources = [source]
    if re.search(r"/Unity/unity_[^/]*\.cxx$", source):
        with open(source) as batch:
            sources = [absolute(os.path.dirname(source), m.group(1))
                       for m in map(include.match, batch.read().splitlines()) if m]
    object_sources[output] = sources
    for file in sources:
        if not file.startswith(linted):
            continue
        split = dict(entry)
        split["file"] = file
        if "command" in split:
            split["command"] = split["command"].replace(source, file)
        else:
            split["arguments"] = [file if a == source else a for a in split["arguments"]]
        lint_entries.append(split)

os.makedirs(os.path.join(tree, "lint"), exist_ok=True)
# Replaced whole: a lint may be reading the old one.
database = os.path.join(tree, "lint", "compile_commands.json")
with open(database + ".new", "w") as out:
    json.dump(lint_entries, out, indent=1)
os.replace(database + ".new", database)
lintable = sorted({e["file"] for e in lint_entries})

def everything():
    print("\n".join(lintable))
    sys.exit(0)

if changed_list == "all":
    everything()
changed = {os.path.join(root, line.strip()) for line in open(changed_list) if line.strip()}
# What each object was built from, as the compiler told the build; without it, everything.
try:
    deps = subprocess.run(["ninja", "-C", tree, "-t", "deps"], check=True,
                          capture_output=True, text=True).stdout
except (OSError, subprocess.CalledProcessError):
    everything()
selected = set()
recorded = set()
current = None
for line in deps.splitlines():
    if line and not line[0].isspace():
        name = absolute(tree, line.split(":", 1)[0])
        current = object_sources.get(name)
        if current is not None:
            recorded.add(name)
            if "(VALID)" not in line:
                selected.update(current)  # its record is out of date: check it anyway
    elif current is not None and line.strip():
        if absolute(tree, line.strip()) in changed:
            selected.update(current)
headers_changed = any(f.endswith(".h") for f in changed)
for name, sources in object_sources.items():
    # An object not built yet has no record: any changed header may be among its includes.
    if headers_changed and name not in recorded:
        selected.update(sources)
    selected.update(f for f in sources if f in changed)
print("\n".join(sorted(f for f in selected if f in set(lintable))))
PYTHON
}

check_lint() {
  local all=$1 tree=$2 record=$3
  if [ ! -f "$tree/compile_commands.json" ]; then
    echo "lint: $tree has no compile commands; build the tree first (scripts/test.sh does)" >&2
    return 1
  fi
  local tidy run_tidy
  tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
  run_tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
  if [ -z "$tidy" ] || [ -z "$run_tidy" ]; then
    echo "lint: clang-tidy is not installed (scripts/deps.sh installs it)" >&2
    return 1
  fi

  local head since="" reason=""
  head=$(git rev-parse HEAD)
  if [ "$all" = yes ]; then
    reason="asked for"
  elif [ ! -f "$mark" ]; then
    reason="no lint-clean commit is recorded in $mark"
  else
    since=$(grep -v '^#' "$mark" | head -n 1 | tr -d '[:space:]')
    if ! git merge-base --is-ancestor "$since" HEAD 2>/dev/null; then
      reason="the recorded commit ${since:-(none)} is not in this history"
    elif git diff --name-only "$since" -- .clang-tidy CMakeLists.txt cmake/VarnoltCommon.cmake \
      cmake/VarnoltHelpers.cmake cmake/VarnoltQt.cmake | grep -q .; then
      reason=".clang-tidy or the build's flags changed since ${since:0:12}"
    fi
  fi

  local changed="$tree/lint/changed.txt" files
  mkdir -p "$tree/lint"
  if [ -n "$reason" ]; then
    echo "lint: every source under libs/ and apps/ ($reason)"
    mapfile -t files < <(lint_selection "$tree" all)
  else
    # Committed since the mark, changed in the work tree, and new files alike; a file whose
    # change is only in blanks (reformatted) lints as before.
    {
      git diff --name-only "$since" | while read -r file; do
        git diff --quiet -w --ignore-blank-lines "$since" -- "$file" || echo "$file"
      done
      git ls-files --others --exclude-standard
    } | sort -u >"$changed"
    mapfile -t files < <(lint_selection "$tree" "$changed")
    echo "lint: ${#files[@]} sources changed since the lint-clean ${since:0:12} or include a changed header"
  fi

  if [ ${#files[@]} -gt 0 ]; then
    local patterns=() file
    for file in "${files[@]}"; do
      patterns+=("^$(printf '%s' "$file" | sed 's/[.[\*^$+?(){}|]/\\&/g')\$")
    done
    local layers
    layers=$(cd libs && find . -mindepth 1 -maxdepth 1 -type d -printf '%f|' | sed 's/|$//')
    # The compile commands are g++'s; clang need not know each of its warnings.
    if ! "$run_tidy" -quiet -clang-tidy-binary "$tidy" -p "$tree/lint" -j "${LINT_JOBS:-$(nproc)}" \
      -extra-arg=-Wno-unknown-warning-option \
      -header-filter "$root/(libs/($layers)|apps)/.*\\.h\$" "${patterns[@]}" >"$tree/lint/tidy.log" 2>&1; then
      sed 's/\x1b\[[0-9;]*m//g' "$tree/lint/tidy.log" | grep -E '(warning|error):' \
        | sed "s|^$root/||" | sort -u || true
      echo "lint: clang-tidy found the above (whole output: $tree/lint/tidy.log)"
      return 1
    fi
  fi
  echo "lint: clean"

  # Record HEAD when asked and what was linted is exactly HEAD.
  if [ "$record" = yes ] && [ -z "$(git status --porcelain --untracked-files=normal | grep -v " $mark\$")" ] \
    && [ "$since" != "$head" ]; then
    {
      echo "# The last commit whose sources under libs/ and apps/ were all lint-clean: scripts/check.sh"
      echo "# lints what changed since. The check rewrites it; commit it with your next change."
      echo "$head"
    } >"$mark"
    echo "lint: recorded ${head:0:12} in $mark; commit it"
  fi
}

all=no
record=no
what=both
args=()
for arg in "$@"; do
  case "$arg" in
    --all) all=yes ;;
    --record) record=yes ;;
    format | lint) what=$arg ;;
    -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
    *) args+=("$arg") ;;
  esac
done
tree=${args[0]:-build/debug}

status=0
if [ "$what" != lint ]; then
  check_format || status=1
fi
if [ "$what" != format ]; then
  check_lint "$all" "$tree" "$record" || status=1
fi
exit $status
