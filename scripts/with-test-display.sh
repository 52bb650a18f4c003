#!/usr/bin/env bash
# Runs a command on the test display: a virtual X server (Xvfb) when there is
# no display already. The test display never resets: by default the X server
# resets whenever its last client leaves, and a test that connects at that
# moment is refused.
#
#     bash scripts/with-test-display.sh COMMAND [ARGS...]
set -euo pipefail

if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
fi
exec "$@"
