#!/usr/bin/env bash
# Sorts the ThreadSanitizer reports of a folder of logs (log_path files, one
# a process) into the classes scripts/tsan.sh describes and lists their
# groups. Fails when a report of the classes program, mixed or other is
# among them.
# Usage: tsan-sort.sh <folder of logs> <source folder, ending in />
set -euo pipefail
logs=$1
source_dir=$2

shopt -s nullglob
files=("$logs"/*)
if [ ${#files[@]} -eq 0 ]; then
    echo "ThreadSanitizer: no report in $logs"
    exit 0
fi

awk -v src="$source_dir" -f "$(dirname "$0")/tsan-sort.awk" "${files[@]}"
