#!/usr/bin/env bash
# How long the program takes to be gone after a quit while its website never answers: the end
# to end of tests/app/SyncProgramTest.cpp against the stand-in website, run a few times; each run
# records the time from the Quit call to the process's exit (the goal: well inside 5 seconds).
# Run it inside a desktop (scripts/with-desktop), as root (the test's private certificate store).
# Usage: quit.sh APP_TESTS [RUNS]
set -euo pipefail
tests=$1
runs=${2:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for n in $(seq "$runs"); do
  "$tests" --gtest_filter='SyncProgram.AWebsiteThatNeverAnswersHoldsTheQuitNoLongerThanItsLimit' \
    --gtest_output="json:$out/$n.json" >/dev/null 2>&1 || true
done
python3 - "$out" <<'PY'
import glob, json, statistics, sys
times = []
for name in sorted(glob.glob(sys.argv[1] + "/*.json")):
    for suite in json.load(open(name)).get("testsuites", []):
        for test in suite.get("testsuite", []):
            if "quitMs" in test:
                times.append(int(test["quitMs"]))
if not times:
    print("quit_with_a_silent_website: no run finished")
else:
    print("quit_with_a_silent_website_ms: runs=%d median=%d max=%d all=%s"
          % (len(times), statistics.median(times), max(times), times))
PY
