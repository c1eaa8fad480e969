# Package installs that wait for the package manager's lock. Another install
# (an unattended upgrade on a fresh machine, or a second tools/dev) may hold
# it for a while; rather than failing at once, the command is tried again
# every VELMORA_APT_LOCK_POLL seconds (5) for up to VELMORA_APT_LOCK_WAIT
# seconds (600). Sourced by tools/dev.

# waiting_for_apt_lock CMD [ARGS...]: runs CMD (an apt-get call, directly or
# through a runner such as in_root) and returns its status; a failure that
# names the lock is tried again until the wait runs out.
waiting_for_apt_lock() {
    local limit="${VELMORA_APT_LOCK_WAIT:-600}" poll="${VELMORA_APT_LOCK_POLL:-5}"
    local waited=0 said=0 status errors
    errors="$(mktemp)"
    while :; do
        status=0
        "$@" 2>"$errors" || status=$?
        if [ $status = 0 ]; then rm -f "$errors"; return 0; fi
        if ! grep -qiE 'could not get lock|unable to acquire the dpkg frontend lock|unable to lock (the )?(administration|directory)' "$errors"; then
            cat "$errors" >&2; rm -f "$errors"; return $status
        fi
        if [ "$waited" -ge "$limit" ]; then
            cat "$errors" >&2; rm -f "$errors"
            printf 'dev: gave up after waiting %s s for the package manager'"'"'s lock; another package install still holds it\n' "$waited" >&2
            return $status
        fi
        [ $said = 1 ] || printf 'dev: another package install holds the package manager'"'"'s lock; waiting for it (up to %s s)\n' "$limit" >&2
        said=1
        sleep "$poll"
        waited=$((waited + poll))
    done
}
