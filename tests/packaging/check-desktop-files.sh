#!/usr/bin/env bash
# The installed desktop entry and AppStream metainfo, through the validators
# software centres and desktop menus trust; any message fails the test.
#
#   check-desktop-files.sh PREFIX
set -euo pipefail
prefix="$1"
status=0

for desktop in "$prefix"/share/applications/*.desktop; do
    if ! out="$(desktop-file-validate "$desktop" 2>&1)" || [ -n "$out" ]; then
        echo "FAIL: desktop-file-validate $desktop:"$'\n'"$out" >&2
        status=1
    fi
done

for metainfo in "$prefix"/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --no-net --pedantic "$metainfo" || { echo "FAIL: appstreamcli validate $metainfo" >&2; status=1; }
done

# The tree as a whole: the metainfo finds its desktop entry and icons.
appstreamcli validate-tree --no-net --pedantic "$prefix" || { echo "FAIL: appstreamcli validate-tree" >&2; status=1; }

exit $status
