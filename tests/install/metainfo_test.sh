#!/usr/bin/env bash
# The AppStream metainfo validates and agrees with the rest of the packaging: its home page and
# contact are debian/control's, each screenshot is a picture of docs/ under the home page, it
# launches the desktop entry named after its id, and it provides only programs that the desktop
# package installs.
# Usage: metainfo_test.sh METAINFO SOURCE_DIR
set -uo pipefail
metainfo=$1
source=$2

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Every note of the validator fails, pedantic ones too, except the one about the id's top-level
# domain: the project's domain is under .example, which the validator's list of domains lacks.
report=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1)
status=$?
((status == 0)) || fail "appstreamcli validate failed:"$'\n'"$report"
notes=$(grep -E '^[EWIP]: ' <<<"$report" | grep -vE ' cid-maybe-not-rdns example\.' || true)
[[ -z $notes ]] || fail "appstreamcli validate --pedantic notes:"$'\n'"$notes"

# One value of an element or attribute of the metainfo, per line.
values() {
    grep -oE "$1" "$metainfo" | sed -E 's/^<[^>]*>//; s/<.*$//'
}

control=$source/debian/control
homepage=$(sed -n 's/^Homepage: *//p' "$control")
contact=$(sed -n 's/^Maintainer: .*<\(.*\)>$/\1/p' "$control")
[[ -n $homepage && -n $contact ]] || fail "debian/control names no Homepage or Maintainer address"
id=$(values '<id>[^<]*</id>')

checks=(
    "home page|$(values '<url type="homepage">[^<]*</url>')|$homepage"
    "update contact|$(values '<update_contact>[^<]*</update_contact>')|$contact"
    "launchable|$(values '<launchable type="desktop-id">[^<]*</launchable>')|$id.desktop"
    "file name|${metainfo##*/}|$id.metainfo.xml"
)
for check in "${checks[@]}"; do
    IFS='|' read -r what have want <<<"$check"
    [[ $have == "$want" ]] || fail "the metainfo's $what is '$have', not '$want'"
done
[[ -f $source/packaging/$id.desktop ]] || fail "no desktop entry packaging/$id.desktop"

images=$(values '<image[^>]*>[^<]*</image>')
[[ -n $images ]] || fail "the metainfo shows no screenshot"
for image in $images; do
    if [[ $image != "$homepage/docs/"* ]]; then
        fail "the screenshot $image is not under $homepage/docs/"
    elif [[ ! -f $source/docs/${image#"$homepage/docs/"} ]]; then
        fail "the screenshot $image is no picture of docs/"
    fi
done

# The desktop package's programs, as debian/ installs them.
installed=$(sed -n 's|^usr/bin/||p' "$source/debian/z417-loader.install")
for binary in $(values '<binary>[^<]*</binary>'); do
    grep -qx "$binary" <<<"$installed" || fail "the metainfo provides $binary, which z417-loader does not install"
done

if ((failures > 0)); then
    exit 1
fi
echo "metainfo $id: valid, and agrees with debian/control, docs/ and the desktop entry"
