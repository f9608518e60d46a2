#!/usr/bin/env python3
"""Holds what the window showed behind the impairment relay against what the
relay logged. Usage: check_impaired_run.py RELAY_LOG WATCH_LOG MARKS_LOG APP_LOG

The readouts show whole seconds, so a single picture says little about
milliseconds. The watcher records, for each change of the two clock readouts,
an interval [LO, HI] of wall-clock time within which the refresh that made it
ran. The readout must then equal floor(expected(t)) for some t in that
interval, give or take 50 ms; with pictures some 20 ms apart the interval is
short, so most observations allow one value only and an error of more than
about 50 ms shows as a wrong second. The same test is applied to the local
clock readout, which is the machine's clock that chronyd serves: it shows that
the method itself is sound.

What the internet readout should show follows from the relay's log: the
server's time when the relay delivered the reply the window took, as the
reply's four stamps give it (the delivery corrected by the offset, T4 + theta,
with T1 the request's own stamp and T4 the delivery), carried forward by the
time elapsed since; the date of no reply (12/30/99) after a query that had no
reply within its 1 s wait; nothing while the clock is off. The relay delays
the two ways unequally, which the offset cannot tell from a clock error: the
offset it measured is printed beside the reply's delay, which the readout no
longer lags by.
"""
import datetime
import math
import sys

NTP_TO_UNIX = 2208988800

TOLERANCE = 0.05  # the readout's allowed error, seconds
PAINT = 0.05      # a readout is on screen at most this long after it was set
WAIT = 1.0        # the window's wait for a reply
# The test build runs the internet clock 32 times faster: 30 min, 120 s and
# 64 s become these.
REGULAR_SPACING = 56.25
MAX_JITTER = 3.75
FIRST_BACK_OFF = 2.0

failures = []


def fail(message):
    failures.append(message)


def fields(line):
    parts = line.split()
    values = {"time": float(parts[0]), "kind": parts[1]}
    for part in parts[2:]:
        if "=" in part:
            key, value = part.split("=", 1)
            values[key] = value
        else:
            values["what"] = part
    return values


def ntp_seconds(hex_stamp):
    """A 64-bit NTP timestamp, as the relay logs it, in seconds since 1970."""
    value = int(hex_stamp, 16)
    return (value >> 32) - NTP_TO_UNIX + (value & 0xFFFFFFFF) / 2**32


def read_relay(path):
    events = [fields(line) for line in open(path) if line.strip()]
    exchanges = []
    for e in events:
        if e["kind"] == "request" and e["copy"] == "0":
            exchanges.append({"q": e["time"], "host": e["host"], "client": e["client"],
                              "xmt": e["xmt"], "request_dropped": e["action"] == "drop"})
    deliveries = [e for e in events if e["kind"] == "deliver"]
    for x in exchanges:
        taken = [d for d in deliveries
                 if d["client"] == x["client"] and d["host"] == x["host"] and d["org"] == x["xmt"]]
        x["f"] = taken[0]["time"] if taken else None
        x["t3"] = float(taken[0]["t3"]) if taken else None
        if taken:
            t1, t2, t4 = ntp_seconds(x["xmt"]), float(taken[0]["t2"]), x["f"]
            x["theta"] = ((t2 - t1) + (x["t3"] - t4)) / 2
            x["server_at_f"] = t4 + x["theta"]
        if x["f"] is not None and x["f"] - x["q"] < WAIT - 0.05:
            x["outcome"] = "usable"
            x["resolved"] = x["f"]
        elif x["f"] is None or x["f"] - x["q"] > WAIT + 0.05:
            x["outcome"] = "none"
            x["resolved"] = x["q"] + WAIT
        else:
            x["outcome"] = "unknown"
            x["resolved"] = x["q"] + WAIT
    return events, exchanges


def read_marks(path):
    marks = [line.split() for line in open(path) if line.strip()]
    sessions = []
    for time, what in marks:
        if what == "on":
            sessions.append({"on": float(time), "off": None})
        else:
            sessions[-1]["off"] = float(time)
    return sessions


def read_watch(path):
    rows = []
    for line in open(path):
        lo, hi, local, internet = line.split()
        rows.append({"lo": float(lo), "hi": float(hi), "local": local, "internet": internet})
    return rows


def floors(value_at, start, end):
    return set(range(math.floor(value_at(start) - TOLERANCE),
                     math.floor(value_at(end) + TOLERANCE) + 1))


def spacings_after(outcome, failures):
    """The spacings (from the end of a query to the start of the next) that
    may follow a query with this outcome, after `failures` failed ones before
    it in a row; and the failure counts that go with each."""
    after = {}
    if outcome in ("usable", "unknown"):
        after[(REGULAR_SPACING, REGULAR_SPACING + MAX_JITTER)] = 0
    if outcome in ("none", "unknown"):
        back_off = min(FIRST_BACK_OFF * 2 ** failures, REGULAR_SPACING)
        after[(back_off, back_off)] = failures + 1
    return after


def read_hint_times(path):
    """When the window told each hint, seconds since 1970: the window logs a
    hint as it takes a query's end, which is when its schedule counts from."""
    times = []
    for line in open(path, errors="replace"):
        stamp, _, rest = line.partition(" ")
        if not rest.startswith("hint:"):
            continue
        try:
            when = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%f")
        except ValueError:
            continue
        times.append(when.replace(tzinfo=datetime.timezone.utc).timestamp())
    return times


def window_took_end(x, hint_times):
    """When the window took the query's end: its first hint at or after the
    relay saw the query resolved, or the resolution itself if none came."""
    later = [t for t in hint_times if t >= x["resolved"] - 0.05]
    return later[0] if later else x["resolved"]


def refresh_at_or_after(rows, due):
    """The latest a refresh that found a query due at `due` may have run: the
    first readout change that surely came after it, bracketed by pictures of
    the watcher (a loaded machine's refresh is late, and so is this bound)."""
    for row in rows:
        if row["lo"] >= due:
            return row["hi"]
    return None


# A request leaves the worker, and reaches the relay, this long after the
# refresh that started it, at the most, on a busy machine.
SEND_SLACK = 0.5


def check_schedule(sessions, exchanges, rows, hint_times):
    for number, s in enumerate(sessions, 1):
        mine = [x for x in exchanges if s["on"] <= x["q"] <= s["off"] + 0.1]
        s["exchanges"] = mine
        if not mine:
            fail(f"session {number}: no query at all")
            continue
        first = mine[0]["q"] - s["on"]
        # The click reaches the window some time after the mark, longer on a
        # busy machine: the window's first hint after it says when it came.
        taken_on = next((t for t in hint_times if t >= s["on"]), s["on"])
        first_refresh = refresh_at_or_after(rows, taken_on)
        latest_first = (first_refresh if first_refresh is not None else s["on"] + 1.2) - s["on"]
        if not 0 <= first <= latest_first + SEND_SLACK:
            fail(f"session {number}: first query {first:.2f} s after switch-on, not at the next refresh")
        hosts = {x["host"] for x in mine}
        if len(hosts) != 1:
            fail(f"session {number}: queries to several hosts {sorted(hosts)}")
        # The next query starts at the first refresh (once a second) after it
        # is due, counted from when the window took the end of the one before.
        states = {0}
        for a, b in zip(mine, mine[1:]):
            gap = b["q"] - a["q"]
            ended = window_took_end(a, hint_times)
            fitting = set()
            for failures in states:
                for (low, high), then in spacings_after(a["outcome"], failures).items():
                    latest = refresh_at_or_after(rows, ended + high)
                    if latest is None:
                        latest = ended + high + 1.25
                    if low - 0.1 <= gap and b["q"] <= latest + SEND_SLACK:
                        fitting.add(then)
            if not fitting:
                fail(f"session {number}: {gap:.2f} s between queries after a {a['outcome']} reply "
                     f"(the window took its end {ended - a['q']:.2f} s after it started)")
                break
            states = fitting
        last = mine[-1]
        ended = window_took_end(last, hint_times)
        due = min(low for failures in states
                  for (low, _), _ in spacings_after(last["outcome"], failures).items())
        latest = refresh_at_or_after(rows, ended + due)
        if latest is not None and s["off"] > latest + SEND_SLACK + 0.3:
            fail(f"session {number}: no query for {s['off'] - last['q']:.1f} s while one was due")
        print(f"session {number} on {mine[0]['host']}: queries at "
              + ", ".join(f"+{x['q'] - s['on']:.2f} s ({x['outcome']})" for x in mine))


def internet_states(sessions):
    """(from, to, state) pieces; each state change is fuzzy over its own window."""
    pieces = []
    for s in sessions:
        previous = ("empty",)
        start = s["on"]
        for x in s["exchanges"]:
            pieces.append((start, x["q"], previous))
            if x["outcome"] == "usable":
                state = ("time", x["server_at_f"], x["f"])
            elif x["outcome"] == "none":
                state = ("zero",)
            else:
                state = ("any",)
            # While the query runs, either the old or the new state may be on screen.
            pieces.append((x["q"], x["resolved"] + 0.05, ("either", previous, state)))
            previous = state
            start = x["resolved"] + 0.05
        pieces.append((start, s["off"] + 1.15, ("either", previous, ("empty",))))
        pieces.append((s["off"] + 1.15, float("inf"), ("empty",)))
    return pieces


def allowed(state, start, end):
    kind = state[0]
    if kind == "either":
        return allowed(state[1], start, end) | allowed(state[2], start, end)
    if kind == "any":
        return {"*"}
    if kind == "empty":
        return {"-"}
    if kind == "zero":
        return {"zero"}
    _, server_at_f, f = state
    carried = lambda t: server_at_f + (t - f)
    return {str(v) for v in floors(carried, max(start, f), max(end, f))}


def check_readouts(rows, sessions, exchanges):
    pieces = internet_states(sessions)
    first_on = sessions[0]["on"]
    queries = [x["q"] for x in exchanges]
    decisive = checked = 0
    for row in rows[1:]:
        start, end = row["lo"] - PAINT, row["hi"]
        # The local readout: the machine's clock, read at the start of the refresh,
        # which a query in that refresh keeps off the screen up to its wait.
        waited = any(start - WAIT - 0.1 <= q <= end for q in queries)
        local_start = start - (WAIT + 0.1 if waited else 0)
        local = floors(lambda t: t, local_start, end)
        if row["local"] not in {str(v) for v in local}:
            fail(f"local readout {row['local']} at [{row['lo']:.3f}, {row['hi']:.3f}]:"
                 f" the machine's clock gives {sorted(local)}")
        if end < first_on:
            if row["internet"] != "-":
                fail(f"internet readout {row['internet']} before the clock was switched on")
            continue
        # A readout is drawn as soon as it is set, so the local one may show
        # this refresh while the internet one, whose query is still waiting,
        # shows the last.
        if any(start - 0.05 <= q <= end + 0.05 for q in queries):
            start -= WAIT + 0.1
        else:
            # Each refresh sets the internet readout after the local one, on
            # the same turn of the second: a picture between the two shows the
            # local readout's new second beside the internet one's last.
            start -= 1.0
        ok = set()
        for begin, finish, state in pieces:
            if begin <= end and start <= finish:
                ok |= allowed(state, max(begin, start), min(finish, end))
        if first_on > start:
            ok.add("-")
        checked += 1
        if len(ok) == 1 and "*" not in ok:
            decisive += 1
        if "*" not in ok and row["internet"] not in ok:
            fail(f"internet readout {row['internet']} at [{row['lo']:.3f}, {row['hi']:.3f}],"
                 f" expected one of {sorted(ok)}")
    print(f"internet readout: {checked} refreshes checked, {decisive} of them to a single second")
    return decisive


def check_cadence(rows, exchanges):
    # Each change as the watcher bracketed it: after LO, by HI. On a busy
    # machine a picture can take a good part of a second, and the gap between
    # two changes is then known only to lie between the nearest and the
    # farthest ends of their brackets.
    changes = []
    previous = rows[0]["local"] if rows else None
    for row in rows[1:]:
        if row["local"] != previous:
            changes.append((row["lo"], row["hi"]))
            previous = row["local"]
    queries = [x["q"] for x in exchanges]
    longest = 0.0
    for (a_lo, a), (b_lo, b) in zip(changes, changes[1:]):
        shortest_gap, longest_gap = b_lo - a, b - a_lo
        near_query = any(a - WAIT - 0.15 <= q <= b + 0.05 for q in queries)
        if near_query:
            if shortest_gap > 2 * WAIT + 0.2:
                fail(f"{shortest_gap:.2f} s without a refresh at {a:.3f}, a query waiting")
        else:
            off = max(0.0, shortest_gap - 1, 1 - longest_gap)
            longest = max(longest, off)
            if off > 0.15:
                fail(f"{shortest_gap:.3f} to {longest_gap:.3f} s between refreshes at {a:.3f},"
                     " no query waiting")
    widest = max((hi - lo for lo, hi in changes), default=0.0)
    print(f"refreshes: {len(changes)}; away from queries each came 1 s after the last, "
          f"within {longest * 1000:.0f} ms beyond the pictures' brackets "
          f"(the widest {widest * 1000:.0f} ms)")


def check_coverage(events, exchanges):
    dropped_requests = sum(1 for x in exchanges if x["request_dropped"])
    dropped_replies = sum(1 for e in events if e["kind"] == "reply" and e["action"] == "drop")
    late = sum(1 for x in exchanges if x["f"] is not None and x["outcome"] == "none")
    lags = [x["f"] - x["t3"] for x in exchanges if x["outcome"] == "usable"]
    # A copy, or an older reply, that reached a socket while it waited for
    # its reply, or before it asked again: the window had to read past it.
    def read_past(kind):
        count = 0
        for d in events:
            if d["kind"] != "deliver" or d["copy"] != kind:
                continue
            for x in exchanges:
                if x["client"] != d["client"] or x["host"] != d["host"] or x["outcome"] == "unknown":
                    continue
                waiting = x["q"] < d["time"] < x["resolved"]
                if x["q"] > d["time"] or waiting:
                    count += 1
                    break
        return count
    # Each query has a socket of its own, so a copy can only be read past
    # while its query waits; that it came at all is what the run must show.
    copies = sum(1 for d in events if d["kind"] == "deliver" and d["copy"] == "1")
    stale = read_past("stale")
    usable = sum(1 for x in exchanges if x["outcome"] == "usable")
    print(f"relay: {len(exchanges)} queries, {usable} answered in time; {dropped_requests} requests"
          f" and {dropped_replies} replies lost, {late} replies too late, {copies} copies delivered,"
          f" {stale} older replies read past")
    if lags:
        thetas = [x["theta"] for x in exchanges if x["outcome"] == "usable"]
        print(f"reply delay {min(lags) * 1000:.0f} to {max(lags) * 1000:.0f} ms; offset measured"
              f" through the unequal ways {min(thetas) * 1000:.0f} to {max(thetas) * 1000:.0f} ms")
    for what, count in (("a lost request", dropped_requests), ("a lost reply", dropped_replies),
                        ("a duplicated reply", copies),
                        ("an older reply overtaking", stale), ("two usable replies", usable - 1)):
        if count < 1:
            fail(f"the relay's schedule never gave {what}: choose another seed")


def main():
    events, exchanges = read_relay(sys.argv[1])
    rows = read_watch(sys.argv[2])
    sessions = read_marks(sys.argv[3])
    if len(rows) < 20:
        fail(f"the watcher saw only {len(rows)} changes")
    check_schedule(sessions, exchanges, rows, read_hint_times(sys.argv[4]))
    check_readouts(rows, sessions, exchanges)
    check_cadence(rows, exchanges)
    check_coverage(events, exchanges)
    for message in failures:
        print("FAIL:", message, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
