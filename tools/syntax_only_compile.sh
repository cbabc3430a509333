#!/usr/bin/env bash
# Compiler launcher of the include check: runs the compile command it is given with -fsyntax-only
# and leaves an empty object file, so Ninja checks a file again only when the file or one of its
# includes changed (the compiler still writes the dependency file).
set -euo pipefail
object=""
previous=""
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then
    object="$argument"
  fi
  previous="$argument"
done
"$@" -fsyntax-only
: > "$object"
