# Sourced by the scripts that fetch Debian packages into a cache of their own
# (fetch-juce.sh, fetch-mingw-w64.sh). debian_mirror prints the Debian mirror
# this machine's apt configuration names, asking apt to read its repositories
# first when it has not yet (as root), or says why there is none and fails.

find_mirror() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null \
        | awk '$2 !~ /-/ && $3 == "main" { print $1; exit }'
}

debian_mirror() {
    local mirror
    mirror=$(find_mirror)
    if [ -z "$mirror" ] && [ "$(id -u)" -eq 0 ]; then
        # apt lists the configured repositories only once it has fetched their indexes.
        apt-get update -q >&2 || true
        mirror=$(find_mirror)
    fi
    if [ -z "$mirror" ]; then
        echo "Could not read a Debian mirror from the apt configuration (run apt-get update first)" >&2
        return 1
    fi
    echo "$mirror"
}
