#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[[ -f /usr/include/gtest/gtest.h ]] || need+=(libgtest-dev)
[[ -f /usr/include/CLI/CLI.hpp ]] || need+=(libcli11-dev)
"$(dirname "$0")/apt-install.sh" ${need[@]+"${need[@]}"}
