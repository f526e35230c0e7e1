#!/usr/bin/env bash
# Runs a test program as a screen reader's session sees it: on a D-Bus session
# of its own with the accessibility bus, so that Qt's accessibility is active
# and passes on every event (in-process tests record them), for the tests that
# check what a reader hears. Elsewhere those tests skip.
#   withreader.sh <program> [arguments...]
# The program sees O4_ACCESSIBILITY_BUS=1; its exit status is returned.
set -euo pipefail
launcher=/usr/libexec/at-spi-bus-launcher
inner='"'"$launcher"'" --launch-immediately >/dev/null 2>&1 & bus=$!
trap "kill $bus 2>/dev/null || true; wait 2>/dev/null || true" EXIT
"$@"'
export O4_ACCESSIBILITY_BUS=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec dbus-run-session -- bash -c "$inner" withreader "$@" 2> >(grep -v "Failed to set fd limit" >&2)
