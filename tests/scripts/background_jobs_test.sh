#!/usr/bin/env bash
# The background jobs of scripts/lib.sh: a job runs after its predecessor succeeded, and does not run
# (and ends) when the predecessor failed or was killed from outside without writing its status.
# Argument: the repository root. A job that waited forever would hold this test until its time-out.
set -uo pipefail
cd "$1" || exit 1
source scripts/lib.sh
background_dir=$(mktemp -d)
trap 'background_stop_all; rm -rf "$background_dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The predecessors: one that succeeds, one that fails, one that is killed while it runs.
background_start good "" true
background_start bad "" false
background_start doomed "" sleep 600
background_start after-good good true
background_start after-bad bad true
background_start after-doomed doomed true
# SIGKILL: the job gets no chance to write its status.
kill -KILL -- "-$(<"$background_dir/doomed.pid")"

background_wait after-good >/dev/null || fail "a job after a successful one did not run"
for name in after-bad after-doomed; do
    if background_wait "$name" >/dev/null 2>&1; then
        fail "$name ran"
    elif ! grep -q '^not started: ' "$background_dir/$name.log"; then
        fail "$name: $(cat "$background_dir/$name.log")"
    fi
done
background_wait doomed >/dev/null 2>&1 && fail "the killed job counts as a success"
exit $((failures > 0))
