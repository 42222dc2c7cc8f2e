#!/usr/bin/env bash
# Fails, listing them, when two paths in git (files or the folders they sit in) differ only by
# letter case: a checkout on a file system that ignores case would keep only one of them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if ! git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-case: SKIPPED: $here is not a git checkout" >&2
  exit 0
fi
clashes=$(git -C "$here" ls-files | awk '
  {
    n = split($0, part, "/"); path = ""
    for (i = 1; i <= n; ++i) {
      path = path (i > 1 ? "/" : "") part[i]
      if (path in seen) continue
      seen[path] = 1
      key = tolower(path)
      if (key in first) print first[key] "  " path; else first[key] = path
    }
  }')
if [ -n "$clashes" ]; then
  echo "Paths that differ only by letter case:" >&2
  echo "$clashes" >&2
  exit 1
fi
echo "No two paths differ only by letter case."
