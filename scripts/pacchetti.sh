# Installs the Debian packages that building and testing need, once.
# Sourced by scripts/test, scripts/demo, scripts/fuzz and scripts/bench; safe to run again.
set -euo pipefail

LUMORA_PACCHETTI=(
  g++ cmake ninja-build pkg-config git
  nlohmann-json3-dev libtomlplusplus-dev python3-zxcvbn libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth
  at-spi2-core dbus-daemon python3-gi gir1.2-atspi-2.0
  xkb-data tzdata util-linux procps
  nodejs npm
)

installa_pacchetti() {
  local mancanti=()
  local p
  for p in "${LUMORA_PACCHETTI[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      # node and npm may come from outside Debian on a developer machine.
      if [[ "$p" == nodejs || "$p" == npm ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then
        continue
      fi
      mancanti+=("$p")
    fi
  done
  if ((${#mancanti[@]})); then
    echo "scripts: installing ${mancanti[*]}" >&2
    local sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${mancanti[@]}"
  fi
}
