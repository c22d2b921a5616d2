#!/bin/sh
# XScreenSaver restarting the saver at a desktop's own pace: one-minute
# cycles, three of them (about four minutes), the captured sound checked to
# be one soundtrack. The default test suite runs the same test with
# 20-second cycles. Usage, from the top of a built checkout:
#   sh bench/xscreensaver-cycles.sh [build-dir] [cycle]
build=${1:-build}
VEXA_XSCREENSAVER_CYCLE=${2:-0:01:00} exec "$build/tests/integration/test_continuity_run" \
    --gtest_filter='ContinuityRun.XScreenSaverCyclesPlayOneSoundtrack'
