#!/bin/sh
# tsan-corpus.sh - every converter and source under a sanitizer build: zones
# over texts, HTML pages, RTF and Word documents, Excel workbooks, message
# files with attachments (Word, Excel and enclosed messages among them), an
# mbox file, a folder of 64 message files with three attachments each, a
# mailbox store and a personal-folder store (enron.pst, when the test data is
# there), each indexed as a first build, again with nothing changed, after an
# update (files changed, added and deleted) and as a rebuild of a zone whose
# files were deleted, with searches after each run. Meant for the
# ThreadSanitizer build (-DFW_SANITIZE=thread); any build folder works.
#
# Usage: tools/tsan-corpus.sh [-b BUILD] [-c DIR] [-k]
#   -b BUILD  build folder (default build-tsan)
#   -c DIR    also a zone over DIR (e.g. the output of make-corpus.sh -s small)
#   -k        keep the work folder
# The reports go to WORK/reports (one file per process that reported; a
# report names its threads and stacks); the script ends with the count of
# reports and the SUMMARY line of each, and exits 1 when there is a report or
# a search finds other than what the corpus holds.
# Suppressions for code that is not ours: tools/tsan.supp.
set -eu
BUILD=build-tsan
EXTRA=
KEEP=0
while getopts "b:c:k" o; do
  case $o in
    b) BUILD=$OPTARG ;;
    c) EXTRA=$(cd "$OPTARG" && pwd) ;;
    k) KEEP=1 ;;
    *) sed -n '2,22p' "$0" >&2; exit 2 ;;
  esac
done
HERE=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) ;; *) BUILD=$HERE/$BUILD ;; esac
TOOL=$BUILD/fwtool
[ -x "$TOOL" ] || { echo "tsan-corpus.sh: no $TOOL (build it first)" >&2; exit 2; }
PST=${FW_TESTDATA_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/fernwhistle/testdata}/enron.pst
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tsan-corpus.XXXXXX")
cleanup() { if [ "$KEEP" = 0 ] && [ -z "$(ls -A "$WORK/reports" 2>/dev/null)" ]; then rm -rf "$WORK"; else echo "kept $WORK"; fi; }
trap cleanup EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
  XDG_CACHE_HOME="$WORK/home/.cache" XDG_STATE_HOME="$WORK/home/.local/state" TMPDIR="$WORK/tmp"
mkdir -p "$HOME" "$TMPDIR" "$WORK/reports"
SAN=$WORK/reports
export TSAN_OPTIONS="log_path=$SAN/tsan:second_deadlock_stack=1:suppressions=$HERE/tools/tsan.supp:${TSAN_OPTIONS:-}" \
  ASAN_OPTIONS="log_path=$SAN/asan:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="log_path=$SAN/ubsan:print_stacktrace=1:${UBSAN_OPTIONS:-}"
ZONES=$XDG_DATA_HOME/fernwhistle/zones
FAILED=0

say() { echo "== $*"; }
fw() { "$TOOL" "$@" 2>>"$WORK/errors"; }
# A search that must answer.
search() { fw search "$@" >/dev/null || { echo "   search $*: exit $?"; FAILED=1; }; }
# expect ZONE QUERY COUNT: the search finds COUNT documents.
expect() {
  total=$(fw search "$1" "$2" --limit 1 | sed -n 's/^total //p')
  if [ "$total" != "$3" ]; then
    echo "   $1: '$2' found ${total:-nothing}, expected $3"
    FAILED=1
  fi
}
index() {
  status=0
  out=$(fw zone index "$1") || status=$?
  echo "   $1: $out"
  [ "$status" = 0 ] || { echo "   $1: exit $status"; FAILED=1; }
}
rebuild() {
  find "$ZONES/$1" -type f ! -name 'database.ini' ! -name 'database.ini.prev' -delete
  index "$1"
}

say "corpus in $WORK"
python3 "$HERE/tools/race_corpus.py" docs "$WORK/docs" "$HERE/tests/fixtures"
# Twenty texts above 1 MiB, fifteen with a three-word phrase at their end
# and all with its first two words at their start: their phrase filters
# have segments, and a phrase search reads them from the start on helper
# threads too (the calling thread reads 512 KiB alone first), asking the
# segments where a hit may begin at every piece.
python3 - "$WORK/docs" <<'PY'
import sys
line = "lengthy filler words follow here segment\n"
for i in range(20):
    text = "segment finale lengthy\n" + line * (1100 * 1024 // len(line))
    if i < 15:
        text += "segment finale grande\n"
    with open(f"{sys.argv[1]}/long{i}.txt", "w") as f:
        f.write(text)
PY
python3 "$HERE/tools/race_corpus.py" mail "$WORK/msgs" 64
python3 "$HERE/tools/race_corpus.py" dbx "$WORK/store" 40

searches() {
  case $1 in
    Docs)
      expect Docs TEXTWORD 24
      expect Docs MARKDOWNWORD 24
      expect Docs HTMLWORD 4
      expect Docs TXTPART 20  # the enclosed messages' attachments
      expect Docs 'NAME:report*' 20
      expect Docs QUARTERLY 4
      search Docs 'quick brown' --excerpts
      expect Docs '"segment finale grande"' 15
      search Docs '"segment finale grande"' --excerpts
      ;;
    Mail | Store)
      n=64
      [ "$1" = Store ] && n=40
      for w in BODYWORD TXTPART HTMPART RTFPART; do expect "$1" "$w" "$n"; done
      search "$1" '"body of message"' --excerpts --limit 5
      ;;
    *)
      search "$1" 'enron OR report OR kernel' --excerpts --limit 20
      search "$1" 'DATE:>2000' --sort -DATE --limit 20
      ;;
  esac
}

say "zones"
fw zone create Docs --place "$WORK/docs" >/dev/null
fw zone create Mail --place "$WORK/msgs" >/dev/null
# The mailbox store: the default identity's store folder, and a zone whose
# place is the store (made over an empty folder, then its place replaced).
fw reg set HKCU 'Identities' 'Default User ID' sz '{11111111-2222}'
fw reg set HKCU 'Identities\{11111111-2222}\Software\Microsoft\Outlook Express\5.0' 'Store Root' sz "$WORK/store"
mkdir -p "$WORK/empty"
fw zone create Store --place "$WORK/empty" >/dev/null
fw ini set "$ZONES/Store/database.ini" DescInclude Data0 '0,0,0,QXOutlookExpress,Outlook Express'
ZONE_LIST="Docs Mail Store"
if [ -f "$PST" ]; then
  fw mail add "$PST" >/dev/null
  store=$(fw mail stores | head -1)
  fw zone create Pst --mail-place "Microsoft Outlook\\$store" >/dev/null
  ZONE_LIST="$ZONE_LIST Pst"
else
  echo "   no $PST: no personal-folder store"
fi
if [ -n "$EXTRA" ]; then
  fw zone create Corpus --place "$EXTRA" >/dev/null
  ZONE_LIST="$ZONE_LIST Corpus"
fi

for z in $ZONE_LIST; do
  say "$z: first build, again, rebuild"
  index "$z"
  searches "$z"
  index "$z"
  searches "$z"
  rebuild "$z"
  searches "$z"
done

say "Docs: an update with changes"
python3 "$HERE/tools/race_corpus.py" touch "$WORK/docs"
index Docs
expect Docs CHANGEDWORD 3
expect Docs ADDEDWORD 1
expect Docs TEXTWORD 23

say "reports"
n=$(ls "$SAN" | wc -l)
for f in "$SAN"/*; do
  [ -f "$f" ] || continue
  echo "$(basename "$f"): $(grep -c '^WARNING\|^==.*ERROR' "$f") warnings"
  grep 'SUMMARY' "$f" | sort | uniq -c
done
echo "sanitizer reports: $n file(s)"
[ "$n" = 0 ] && [ "$FAILED" = 0 ]
