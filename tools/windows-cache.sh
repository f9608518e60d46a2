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
#
# For a library whose folder is named for the version it holds, and which
# the tool's key points at (the tool defines finished FOLDER and digest):
#   cache_built_folder KEY              the folder KEY points at, if that build is finished
#   cache_start_library KEY SOURCE PACKAGE VERSION
#                                       a fresh LIBRARY_WORK ($CACHE/KEY.work) with SOURCE's
#                                       source package unpacked in it (see fetch_debian_source);
#                                       sets LIBRARY_SRC, its folder, LIBRARY_FINAL, the cache
#                                       folder named for the version fetched and the tool's digest,
#                                       and LIBRARY_STARTED
#   cache_make_library BUILD_TARGET INSTALL_TARGETS -- CONFIGURE...
#                                       CONFIGURE run in LIBRARY_SRC, then make BUILD_TARGET and
#                                       make INSTALL_TARGETS into LIBRARY_WORK/staging, each
#                                       logged in LIBRARY_WORK
#   cache_finish_library KEY STAMP WHAT the staged LIBRARY_FINAL published with WHAT in its
#                                       STAMP, KEY pointed at it, LIBRARY_WORK removed; prints it
#
#   cache_main ARG                      the tool's commands: build (its cmd_build), path
#                                       (its cmd_path, or the folder its key points at) and key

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

cache_built_folder() {
    local pointer=$CACHE/$1.folder final
    [ -f "$pointer" ] || return 1
    final="$CACHE/$(cat "$pointer")"
    finished "$final" && echo "$final"
}

LIBRARY_WORK="" LIBRARY_SRC="" LIBRARY_FINAL="" LIBRARY_STARTED=0
cache_start_library() {
    local key=$1 source=$2 package=$3 version=$4
    LIBRARY_WORK="$CACHE/$key.work"
    rm -rf "$LIBRARY_WORK"
    mkdir -p "$LIBRARY_WORK"
    LIBRARY_STARTED=$SECONDS
    fetch_debian_source "$LIBRARY_WORK" "$source" "$package" "$version"
    LIBRARY_SRC=$(find "$LIBRARY_WORK/src" -mindepth 1 -maxdepth 1 -type d -name "$source-*" |
        head -n1)
    [ -n "$LIBRARY_SRC" ] || { cache_say "the source package unpacked to no $source folder"; exit 1; }
    LIBRARY_FINAL="$CACHE/$source-${FETCHED_VERSION%%-*}-mingw-w64-static-$(digest)"
}

cache_make_library() {
    local work=$LIBRARY_WORK src=$LIBRARY_SRC build_target=$1 install_targets
    read -ra install_targets <<<"$2"
    shift 3
    (cd "$src" && "$@" >"$work/configure.log" 2>&1) ||
        { cache_say "configure failed; see $work/configure.log"; exit 1; }
    make -C "$src" -j "$(nproc)" "$build_target" >"$work/build.log" 2>&1 ||
        { cache_say "build failed; see $work/build.log"; tail -n 30 "$work/build.log" >&2; exit 1; }
    make -C "$src" DESTDIR="$work/staging" "${install_targets[@]}" >"$work/install.log" 2>&1 ||
        { cache_say "install failed; see $work/install.log"; exit 1; }
}

cache_finish_library() {
    local key=$1 stamp=$2 what=$3 final=$LIBRARY_FINAL
    cache_publish "$LIBRARY_WORK/staging$final" "$final" "$stamp" "$what
built $(date -u +%FT%TZ) in $((SECONDS - LIBRARY_STARTED)) s"
    basename "$final" >"$CACHE/$key.folder"
    rm -rf "$LIBRARY_WORK"
    cache_say "done in $((SECONDS - LIBRARY_STARTED)) s: $final ($(du -sh "$final" | cut -f1))"
    echo "$final"
}

cache_main() {
    local key
    case "${1:-}" in
    build) cmd_build ;;
    path)
        if declare -F cmd_path >/dev/null; then
            cmd_path
        else
            key=$(cache_key 2>/dev/null) || exit 1
            cache_built_folder "$key" || exit 1
        fi
        ;;
    key) cache_key ;;
    *)
        echo "usage: $0 build|path|key" >&2
        exit 2
        ;;
    esac
}
