# shellcheck shell=bash
# chronyd as an NTS server for the tests and benchmarks, with a test CA of
# their own. Source it after harness.sh, inside namespaces of the script's
# own (a network namespace for port 123, a mount namespace for the hosts
# file), after harness_begin:
#
#   make_ca NAME                    WORK/NAME.key and the self-signed WORK/NAME.pem
#   make_server_cert NAME [expired] WORK/server.key and .crt for NAME, signed by
#                                   WORK/ca; "expired" ends its time in 2020
#   use_own_hosts NAME...           the names map to 127.0.0.1, and nothing else resolves
#   start_nts_server [NTP_SERVER]   chronyd -x serving NTP on 127.0.0.1:123 and its key
#                                   exchange on NTS_KE_PORT; NTP_SERVER is what it names
#                                   to clients as their NTP server (itself by default)
#   ntpsec_ntpd                     prints ntpsec's ntpd, from the machine's cache
#                                   (tools/ntpsec-server.sh); where it is not there, fails
#                                   saying in one line that ntpsec is left out
#   start_ntpsec_server NTPD        that ntpd as an NTS server on 127.0.0.1, like chronyd

readonly NTS_TEST_NAME=nts.quorvel.test
readonly NTS_TEST_OTHER_NAME=other.quorvel.test
readonly NTS_KE_PORT=4460

# make_ca NAME: a key and a self-signed certificate in WORK/NAME.{key,pem}.
make_ca() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$WORK/$1.key" -out "$WORK/$1.pem" -days 30 -subj "/CN=Quorvel test $1" \
        2>/dev/null
}

# make_server_cert NAME [expired]: WORK/server.{key,crt} for NAME, signed by WORK/ca.
make_server_cert() {
    local name=$1
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$WORK/server.key" -out "$WORK/server.csr" -subj "/CN=$name" 2>/dev/null
    printf 'subjectAltName=DNS:%s\n' "$name" >"$WORK/server.ext"
    if [ "${2:-}" = expired ]; then
        # Only openssl ca sets both ends of the validity to dates of our choosing.
        mkdir -p "$WORK/ca-db"
        : >"$WORK/ca-db/index.txt"
        echo 1000 >"$WORK/ca-db/serial"
        cat >"$WORK/ca.cnf" <<CONF
[ ca ]
default_ca = test
[ test ]
database = $WORK/ca-db/index.txt
new_certs_dir = $WORK/ca-db
serial = $WORK/ca-db/serial
default_md = sha256
policy = any
[ any ]
commonName = supplied
CONF
        openssl ca -batch -notext -config "$WORK/ca.cnf" -cert "$WORK/ca.pem" \
            -keyfile "$WORK/ca.key" -in "$WORK/server.csr" -out "$WORK/server.crt" \
            -startdate 20200101000000Z -enddate 20200201000000Z \
            -extfile "$WORK/server.ext" 2>/dev/null
    else
        openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" \
            -CAcreateserial -out "$WORK/server.crt" -days 30 -extfile "$WORK/server.ext" \
            2>/dev/null
    fi
}

# use_own_hosts NAME...: the names resolve to 127.0.0.1 here and nothing
# else resolves: no lookup leaves the namespace. Needs a mount namespace.
use_own_hosts() {
    printf '127.0.0.1 localhost %s\n' "$*" >"$WORK/hosts"
    printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:1\n' >"$WORK/resolv.conf"
    mount --bind "$WORK/hosts" /etc/hosts
    mount --bind "$WORK/resolv.conf" /etc/resolv.conf
}

ke_listening() {
    ss -Htln "sport = :$NTS_KE_PORT" 2>/dev/null | grep -Eq '127\.0\.0\.1|0\.0\.0\.0'
}

# start_nts_server [NTP_SERVER]: chronyd serving NTP on 127.0.0.1:123 and
# its key exchange on NTS_KE_PORT; NTP_SERVER is what it names as the NTP server.
start_nts_server() {
    mkdir -p "$WORK/ntsdump"
    cat >"$WORK/chrony.conf" <<CONF
bindaddress 127.0.0.1
port 123
local stratum 8
allow 127.0.0.1
cmdport 0
pidfile $WORK/chronyd.pid
driftfile $WORK/chrony.drift
ntsport $NTS_KE_PORT
ntsserverkey $WORK/server.key
ntsservercert $WORK/server.crt
ntsdumpdir $WORK/ntsdump
ntsprocesses 0
CONF
    if [ -n "${1:-}" ]; then
        echo "ntsntpserver $1" >>"$WORK/chrony.conf"
    fi
    start_chronyd_in_foreground
    wait_until 60 "chronyd serving" chronyd_serving 123 127.0.0.1 "$CHRONYD_PID" ||
        { cat "$WORK/chrony.log"; return 1; }
    wait_until 60 "chronyd's key exchange listening" ke_listening ||
        { cat "$WORK/chrony.log"; return 1; }
}

NTS_SERVER_TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools" && pwd)
ntpsec_ntpd() {
    "$NTS_SERVER_TOOLS/ntpsec-server.sh" path || {
        echo "ntpsec is not in the machine's cache (./build.sh test puts it there): ntpsec is left out" >&2
        return 1
    }
}

# NTP on 123 and the key exchange on NTS_KE_PORT, serving from this clock,
# with no server lines and without the right to set the clock.
start_ntpsec_server() {
    local ntpd=$1
    mkdir -p "$WORK/ntpsec"
    cat >"$WORK/ntpsec/ntp.conf" <<CONF
tos orphan 8
tos orphanwait 1
nts enable
nts key $WORK/server.key
nts cert $WORK/server.crt
nts cookie $WORK/ntpsec/cookies
restrict default kod limited nomodify nopeer
restrict 127.0.0.1
disable ntp
driftfile $WORK/ntpsec/drift
CONF
    setpriv --inh-caps=-sys_time --bounding-set=-sys_time \
        "$ntpd" -n -c "$WORK/ntpsec/ntp.conf" -l "$WORK/ntpsec/ntpd.log" &
    harness_track $!
    wait_until 60 "ntpsec's key exchange listening" ke_listening ||
        { cat "$WORK/ntpsec/ntpd.log"; return 1; }
}
