#!/usr/bin/env bash
# Checks that every C++ source (product code, tests, benchmarks, tools) is laid
# out as .clang-format says; lists the files that are not and exits 1.
#
#   bash scripts/format_check.sh          check only
#   bash scripts/format_check.sh --fix    reformat those files in place
#
# CLANG_FORMAT names the program (default: clang-format, version 14 as on
# Debian 12; other versions lay some constructs out differently).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *)
    echo "usage: $0 [--fix]" >&2
    exit 2
    ;;
esac

CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "FAIL: $CLANG_FORMAT not found (scripts/setup.sh installs it)" >&2
  exit 1
fi

# The sources under version control; outside a git checkout, every source
# outside the build directories.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . \( -path './build' -o -path './build-*' -o -path './.git' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
if ((${#files[@]} == 0)); then
  echo "FAIL: no C++ sources found under $top" >&2
  exit 1
fi

if ((fix)); then
  "$CLANG_FORMAT" -i --style=file "${files[@]}"
  echo "format: ${#files[@]} files formatted"
  exit 0
fi

bad=()
for f in "${files[@]}"; do
  if ! "$CLANG_FORMAT" --dry-run -Werror --style=file "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done
if ((${#bad[@]} > 0)); then
  echo "FAIL: ${#bad[@]} of ${#files[@]} files are not laid out as .clang-format says:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "  (bash scripts/format_check.sh --fix reformats them)" >&2
  exit 1
fi
echo "format: all ${#files[@]} files as .clang-format says"
