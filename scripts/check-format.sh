#!/usr/bin/env bash
# Lists the C++ files that clang-format would change and exits 1 when there
# is any; 0 when every file is formatted. The style is .clang-format at the
# top of the tree.
#   bash scripts/check-format.sh [FOLDER]   (default: the whole tree)
# Outside a git work tree every .h and .cpp below FOLDER is checked.
set -euo pipefail

clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: $clang_format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

cd "${1:-$(dirname "$0")/..}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
else
  mapfile -t files < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\n' | sort)
fi

unformatted=0
for file in "${files[@]}"; do
  if ! "$clang_format" --style=file "$file" | cmp -s - "$file"; then
    echo "$file"
    unformatted=$((unformatted + 1))
  fi
done

if [ "$unformatted" -gt 0 ]; then
  echo "check-format: $unformatted of ${#files[@]} files are not formatted;" \
       "run: $clang_format -i <file>" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
