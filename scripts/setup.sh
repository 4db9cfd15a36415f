#!/usr/bin/env bash
# Usage: scripts/setup.sh [--browser]
# Installs what the build needs when it is missing (Debian packages); with
# --browser also what the tests need to drive a headless Chromium.
set -euo pipefail
source "$(dirname "$0")/arguments.sh"
args_check 0 --browser -- "$@"
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[[ -f /usr/include/gtest/gtest.h ]] || need+=(libgtest-dev)
[[ -f /usr/include/CLI/CLI.hpp ]] || need+=(libcli11-dev)
# The web front end: cpp-httplib (found through pkg-config) and nlohmann-json.
command -v pkg-config >/dev/null || need+=(pkg-config)
[[ -f /usr/include/httplib.h ]] || need+=(libcpp-httplib-dev)
[[ -f /usr/include/nlohmann/json.hpp ]] || need+=(nlohmann-json3-dev)
# With --browser: what the page's browser test drives (Debian's own python3 for Selenium).
if [[ $args_options == *" --browser "* ]]; then
  command -v chromium >/dev/null || need+=(chromium)
  command -v chromedriver >/dev/null || need+=(chromium-driver)
  /usr/bin/python3 -c "import selenium" 2>/dev/null || need+=(python3-selenium)
fi
"$(dirname "$0")/apt-install.sh" ${need[@]+"${need[@]}"}
