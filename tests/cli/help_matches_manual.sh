#!/usr/bin/env bash
# Fails when a program's --help and its manual page source disagree on the options or the
# exit statuses.   Usage: help_matches_manual.sh PROGRAM MANUAL.scd
set -euo pipefail
program=$1
manual=$2
help=$("$program" --help)

help_options=$(grep -oE '(^|[ [|,])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z-]+' | sort -u)
manual_options=$(grep -oE '^\*--?[a-z][a-z-]*\*' "$manual" | tr -d '*' | sort -u;
                 grep -oE '^\*-h\*, \*--help\*' "$manual" | grep -oE -- '--?[a-z]+' || true)
manual_options=$(sort -u <<<"$manual_options")
help_statuses=$(sed -n '/^Exit status/,/^$/p' <<<"$help" | grep -oE '\b[0-9]+\b' | sort -u)
manual_statuses=$(sed -n '/^# EXIT STATUS/,/^# /p' "$manual" | grep -oE '^\*[0-9]+\*$' | tr -d '*' |
                  sort -u)

status=0
if [ "$help_options" != "$manual_options" ]; then
  echo "options differ: --help has" $help_options "; the manual has" $manual_options
  status=1
fi
if [ "$help_statuses" != "$manual_statuses" ]; then
  echo "exit statuses differ: --help has" $help_statuses "; the manual has" $manual_statuses
  status=1
fi
exit $status
