# shellcheck shell=bash
# The steps tools/windows-qt.sh, tools/windows-openssl.sh and
# tools/windows-nettle.sh share: a cache outside any clone, one build at a
# time per key, Debian's source packages through a sources list of the
# build's own, and a finished build that appears in one rename. Source it
# after setting CACHE_TOOL (the name the messages go under).
#
#   cache_say WORDS...                  a message on the standard error
#   cache_lock KEY                      holds KEY's lock on fd 9, waiting for a build under way
#   debian_origin PACKAGE               the mirror and suite the installed PACKAGE came from
#   fetch_debian_source WORK SOURCE PACKAGE VERSION
#                                       SOURCE's source package of VERSION (or, where the
#                                       archive no longer holds it, the newest it has) unpacked
#                                       into WORK/src; PACKAGE names the mirror; the version
#                                       taken in FETCHED_VERSION
#   cache_publish STAGED FINAL STAMP TEXT
#                                       STAGED renamed to FINAL, with TEXT in FINAL/STAMP

CACHE="${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel}"
FETCHED_VERSION=""

cache_say() { echo "$CACHE_TOOL: $*" >&2; }

cache_lock() {
    mkdir -p "$CACHE"
    exec 9>"$CACHE/$1.lock"
    if ! flock -n 9; then
        cache_say "another build of $1 is running; waiting for it"
        flock 9
    fi
}

debian_origin() {
    apt-cache policy "$1" |
        awk '/^ \*\*\*/ {mine=1; next} mine && /http/ {print $2, $3; exit}'
}

fetch_debian_source() {
    local work=$1 source=$2 package=$3 version=$4 origin uri suite candidate
    origin=$(debian_origin "$package")
    uri=${origin% *}
    suite=${origin#* }
    suite=${suite%%/*}
    if [ -z "$uri" ] || [ -z "$suite" ]; then
        cache_say "cannot tell which Debian mirror $package came from (apt-cache policy)"
        exit 1
    fi
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
    # The security archive's pool may no longer hold the very version the
    # machine runs; the release's own archive is asked too.
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg release=http://deb.debian.org/debian
    {
        echo "deb-src [signed-by=$keyring] $uri $suite main"
        [ "$uri $suite" = "$release ${suite%%-*}" ] ||
            echo "deb-src [signed-by=$keyring] $release ${suite%%-*} main"
    } >"$work/apt/sources.list"
    # apt's own settings of the machine stay as they are: this list and its
    # index folders are private to the build.
    local apt_private=(-o "Dir::Etc::SourceList=$work/apt/sources.list"
                       -o "Dir::Etc::SourceParts=/dev/null"
                       -o "Dir::State::Lists=$work/apt/lists"
                       -o "Dir::Cache=$work/apt/cache"
                       -o "APT::Sandbox::User=root")
    cache_say "fetching the source index of $suite from $uri"
    apt-get -qq "${apt_private[@]}" update
    cache_say "fetching and unpacking $source $version"
    for candidate in "$version" $(apt-cache "${apt_private[@]}" showsrc "$source" 2>/dev/null |
        awk '/^Version:/ { print $2 }' | sort -rV); do
        rm -rf "${work:?}/src"/*
        if (cd "$work/src" && apt-get -qq "${apt_private[@]}" source "$source=$candidate" \
            >/dev/null 2>&1); then
            [ "$candidate" = "$version" ] ||
                cache_say "$source $version is not to be had; took $candidate, the newest there is"
            FETCHED_VERSION=$candidate
            return 0
        fi
    done
    cache_say "no source of $source could be fetched"
    exit 1
}

cache_publish() {
    local staged=$1 final=$2 stamp=$3 text=$4
    printf '%s\n' "$text" >"$staged/$stamp"
    rm -rf "$final"
    mv "$staged" "$final"
}
