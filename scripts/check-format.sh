#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format (the
# version Debian 12 ships, 14) makes of it under the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { apt-get update -qq && apt-get install -y -qq clang-format >/dev/null; }
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every C++ file is formatted"
