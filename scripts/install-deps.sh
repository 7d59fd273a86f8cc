#!/usr/bin/env bash
# Installs, through apt-get, whatever this project needs that the machine lacks.
# Safe to run again: packages already present are not touched.
set -euo pipefail

packages=(
  build-essential cmake pkg-config          # compiler and build
  libgtest-dev libgmock-dev                 # tests
  libxml2-dev libxml2-utils                 # the tests read the SVG views back (libxml2, xmllint)
  libcli11-dev                              # cps's argument parser (header-only)
  zlib1g-dev                                # the benchmark's anchor only
  qt6-base-dev fonts-ipafont-gothic         # the window and its Japanese fonts
  qt6-translations-l10n                     # Qt's own texts (file dialog, context menus) in Japanese
  xvfb xauth                                # running the window without a display (tests, screenshots)
  openbox wmctrl xdotool                    # a window manager and its close requests (the window's tests)
  clang-14 libclang-rt-14-dev               # libFuzzer targets and their sanitizers
  gettext help2man locales libc-l10n        # cps's message catalogues, man pages, Japanese locale
  dpkg-dev lintian librsvg2-bin             # the Debian packages: build flags, their check, icons
  appstream desktop-file-utils              # ... the window's AppStream data and desktop entry
  shared-mime-info groff-base               # ... the .cps archive's MIME type, man page check
  emscripten                                # the web page's WebAssembly module (make web)
  chromium                                  # the web page's tests, in headless mode
)
# node and npm run the web page's tests (and emcc's tools): Debian's own unless the machine
# already has a node of its own (which brings its npm along).
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Japanese locale, so that `LANG=ja_JP.UTF-8 cps ...` speaks Japanese (and its tests run).
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  echo "Generating the ja_JP.UTF-8 locale"
  $sudo sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen
fi

# The web tests' npm packages (puppeteer-core, which drives the system's chromium and downloads
# no browser), exactly as web/package-lock.json pins them; again only when the lock changed.
web="$(dirname "$0")/../web"
if [ -f "$web/package-lock.json" ] && ! cmp -s "$web/package-lock.json" "$web/node_modules/.cps-installed-lock"; then
  echo "Installing the web tests' npm packages (npm ci in web/)"
  (cd "$web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$web/package-lock.json" "$web/node_modules/.cps-installed-lock"
fi
