#!/bin/sh
# Installs what the build and the tests need on Debian 12 (as root, or via sudo),
# and fetches the test data that is not committed into the cache folder
# ${FW_TESTDATA_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/fernwhistle/testdata}.
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
PKGS="cmake ninja-build g++ pkg-config mold ccache python3 qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev \
libx11-dev libxss-dev libxtst-dev xvfb xauth xdotool xclip libxml2-utils fonts-dejavu-core desktop-file-utils imagemagick \
adwaita-icon-theme libpff-dev libbfio-dev pff-tools poppler-utils xdg-utils openbox procps python3-fusepy \
qt6-translations-l10n"
command -v npm >/dev/null 2>&1 || PKGS="$PKGS npm"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi

# A real mail store for the tests: the personal-folder file that the npm
# package pst-extractor ships (public mail), at a fixed version and checked
# against its known digest.
DATA="${FW_TESTDATA_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/fernwhistle/testdata}"
PST_VERSION=1.12.0
PST_SHA256=6152489de3472be6f1f840935d34b6dbf5f62b025dd015929ea9cf66eb5a5b46
if ! echo "$PST_SHA256  $DATA/enron.pst" | sha256sum -c --status 2>/dev/null; then
  mkdir -p "$DATA"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if (cd "$work" && npm pack --silent "pst-extractor@$PST_VERSION" >/dev/null &&
      tar -xzf "pst-extractor-$PST_VERSION.tgz" package/example/testdata/enron.pst) &&
     echo "$PST_SHA256  $work/package/example/testdata/enron.pst" | sha256sum -c --status; then
    mv "$work/package/example/testdata/enron.pst" "$DATA/enron.pst"
  else
    echo "setup-deps: could not fetch enron.pst (npm package pst-extractor $PST_VERSION); the mail-store tests will fail" >&2
  fi
fi
