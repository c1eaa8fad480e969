#!/usr/bin/env bash
# A package install waits while another holds the package manager's lock,
# gives up after the bounded wait with a message, and passes other failures
# straight through. A fake apt-get plays the held lock.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
. "$here/tools/apt-lock.sh"
scratch="$(mktemp -d)"; trap 'rm -rf "$scratch"' EXIT
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi; }

# fake_apt FAILS-LEFT-FILE MESSAGE: fails with MESSAGE while the count lasts.
cat >"$scratch/fake-apt" <<'FAKE'
#!/usr/bin/env bash
left="$(cat "$1")"
echo $(($(cat "$1.calls" 2>/dev/null || echo 0) + 1)) >"$1.calls"
if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$1"
    echo "$2" >&2
    exit 100
fi
echo "installed"
FAKE
chmod +x "$scratch/fake-apt"
lock_message="E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)"
export VELMORA_APT_LOCK_POLL=0

echo 2 >"$scratch/count"
out="$(waiting_for_apt_lock "$scratch/fake-apt" "$scratch/count" "$lock_message" 2>"$scratch/err")"; status=$?
check "a held lock is waited for, then the install runs" '[ $status = 0 ] && [ "$out" = installed ]'
check "the wait is said once" '[ "$(grep -c "holds the package manager" "$scratch/err")" = 1 ]'

echo 1000 >"$scratch/count"
VELMORA_APT_LOCK_WAIT=0 waiting_for_apt_lock "$scratch/fake-apt" "$scratch/count" "$lock_message" 2>"$scratch/err"; status=$?
check "a lock held past the wait fails with the install's status" '[ $status = 100 ]'
check "giving up is said, with apt's own message" 'grep -q "gave up" "$scratch/err" && grep -q "Could not get lock" "$scratch/err"'

rm -f "$scratch/count.calls"; echo 1 >"$scratch/count"
waiting_for_apt_lock "$scratch/fake-apt" "$scratch/count" "E: Unable to locate package nosuch" 2>"$scratch/err"; status=$?
check "another failure is not tried again" '[ $status = 100 ] && [ "$(cat "$scratch/count.calls")" = 1 ]'
check "and its message is shown" 'grep -q "Unable to locate package" "$scratch/err"'

[ $failures = 0 ]
