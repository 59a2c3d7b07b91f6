#!/bin/sh
# A user's round trip with fwtool, as a user types it: a folder is indexed, a
# file moved out and back is found again, phrases, prefixes and a message
# file with its attachments are found. Prints what failed; exit status 0
# when everything was found as expected.
#   tests/roundtrip.sh [BUILD_DIR]
set -eu
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) ;; *) BUILD=$HERE/$BUILD ;; esac
TOOL=$BUILD/fwtool
[ -x "$TOOL" ] || { echo "roundtrip: $TOOL is missing" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export XDG_STATE_HOME="$WORK/home/.local/state" TMPDIR="$WORK/tmp" LC_ALL=C.UTF-8
mkdir -p "$HOME" "$TMPDIR" "$WORK/docs/notes" "$WORK/away"
DOCS=$WORK/docs
FAILED=0

fail() {
  echo "roundtrip: $*" >&2
  FAILED=1
}

# The results of a query: one path per line (the part of a message after //).
results() {
  "$TOOL" search R "$1" --limit 100 | awk -F '\t' 'NF >= 3 { print $2 }' | sed "s|^$DOCS/||" | sort
}

# expect QUERY PATH...: the query finds exactly these paths (relative to the folder).
expect() {
  query=$1
  shift
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  got=$(results "$query")
  [ "$got" = "$want" ] || fail "'$query' found [$(echo $got)], not [$(echo $want)]"
}

index() {
  "$TOOL" zone index R >/dev/null 2>"$WORK/index.err" || { cat "$WORK/index.err" >&2; fail "zone index failed"; }
}

printf 'The fox is brown. The dog is lazy.\n' >"$DOCS/x.txt"
printf 'A brown fox ran.\n' >"$DOCS/y.txt"
printf 'apples and pears\n' >"$DOCS/fruit.txt"
printf 'the plan of the hangar extension\n' >"$DOCS/notes/plan.txt"
cp "$HERE/tests/fixtures/email/nested.eml" "$DOCS/mail.eml"

"$TOOL" zone create R --place "$DOCS" >/dev/null
index
expect extension notes/plan.txt

# Moved out (mv keeps its time): gone after an update; moved back: found again.
mv "$DOCS/notes/plan.txt" "$WORK/away/plan.txt"
index
expect extension
mv "$WORK/away/plan.txt" "$DOCS/notes/plan.txt"
index
expect extension notes/plan.txt

# Phrases, a negated phrase, a prefix that is a whole word.
expect '"brown fox" NOT "lazy dog"' y.txt
expect 'fox NOT "lazy dog"' x.txt y.txt
expect 'apple*' fruit.txt

# A message file with a Date without seconds: the message by its subject,
# sender and date, each attachment by a word of its own: a Windows-1251 text
# without a charset, a Word document in a nested multipart, a forwarded
# message's attachment.
expect 'SUBJ:budget' mail.eml
expect 'FROM:olga' mail.eml
expect 'кровли' mail.eml//smeta.txt
expect 'quick fox' mail.eml//report.doc
expect 'hangar' mail.eml//plan.txt notes/plan.txt
expect 'NAME:figures*' mail.eml//figures.csv
expect 'SUBJ:budget DATE:[2024.03.05 2024.03.05]' mail.eml
expect 'SUBJ:budget DATE:[2024.03.04 2024.03.04]'

[ "$FAILED" = 0 ] && echo "roundtrip: all found"
exit "$FAILED"
