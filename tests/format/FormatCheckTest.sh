#!/usr/bin/env bash
# The format check on a small tree of its own with the repository's style:
# it names the one file that is not formatted and fails, then passes once
# that file is formatted.
#   FormatCheckTest.sh <source tree>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$source_dir/.clang-format" "$work/"
mkdir -p "$work/app"
cp "$source_dir/tests/format/formatted.cpp.in" "$work/app/Formatted.cpp"
cp "$source_dir/tests/format/unformatted.cpp.in" "$work/app/Unformatted.cpp"

status=0
listed=$(bash "$source_dir/scripts/check-format.sh" "$work" 2>/dev/null) || status=$?
if [ "$status" -ne 1 ] || [ "$listed" != "app/Unformatted.cpp" ]; then
  echo "expected only app/Unformatted.cpp and exit 1, got exit $status:"
  echo "$listed"
  exit 1
fi

"${CLANG_FORMAT:-clang-format-14}" -i "$work/app/Unformatted.cpp"
if ! bash "$source_dir/scripts/check-format.sh" "$work"; then
  echo "a formatted tree did not pass"
  exit 1
fi
echo "format check: finds the unformatted file, passes a formatted tree"
