"""The clock checks of the Windows program's end-to-end test.

Usage:
  check_times.py near-now LOCALE TEXT WHEN TOLERANCE   TEXT is the wall clock at WHEN, to TOLERANCE s
  check_times.py one-later LOCALE EARLIER LATER         LATER is a second or two after EARLIER
  check_times.py within LOCALE TEXT START END           TEXT lies from START (its second) to END
  check_times.py clock-base                             the realtime clock less the boot-time clock
  check_times.py same-base BEFORE AFTER                 nobody set the clock in between

LOCALE is "en" (the US format: 12/17/2026 7:55:02 AM), "de" (17.12.2026 07:55:02) or
"own" (the user's own pictures yyyy-MM-dd and HH:mm' Uhr': 2026-12-17 07:55 Uhr).
A readout shows whole seconds (or minutes, where its picture has no seconds), cut, in
local time.
"""
import re
import sys
import time
from datetime import datetime

FORMATS = {
    "en": re.compile(r"^(\d{1,2})/(\d{1,2})/(\d{4}) (\d{1,2}):(\d{2}):(\d{2}) (AM|PM)$"),
    "de": re.compile(r"^(\d{2})\.(\d{2})\.(\d{4}) (\d{2}):(\d{2}):(\d{2})$"),
    "own": re.compile(r"^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}) Uhr$"),
}
# How far a text may lag the moment it was read at, by what it cuts off.
RESOLUTION = {"en": 1, "de": 1, "own": 60}


def seconds_of(locale, text):
    match = FORMATS[locale].match(text)
    if not match:
        sys.exit("%r is not a %s date and time" % (text, locale))
    if locale == "en":
        month, day, year, hour, minute, second, marker = match.groups()
        hour = int(hour) % 12 + (12 if marker == "PM" else 0)
    elif locale == "own":
        year, month, day, hour, minute = match.groups()
        second = 0
    else:
        day, month, year, hour, minute, second = match.groups()
    moment = datetime(int(year), int(month), int(day), int(hour), int(minute), int(second))
    return time.mktime(moment.timetuple())


def main(command, *args):
    if command == "near-now":
        locale, text, when, tolerance = args
        shown = seconds_of(locale, text)
        lag = float(when) - shown
        # Cut to the second (or minute), the text is up to that behind the moment.
        if not -float(tolerance) <= lag <= RESOLUTION[locale] + float(tolerance):
            sys.exit("the readout shows %s, %.3f s from the wall clock" % (text, -lag))
    elif command == "one-later":
        locale, earlier, later = args
        step = seconds_of(locale, later) - seconds_of(locale, earlier)
        # A picture taken on a busy machine may miss a second, never show one twice.
        if step not in (1, 2):
            sys.exit("the readout went from %s to %s" % (earlier, later))
    elif command == "within":
        locale, text, start, end = args
        shown = seconds_of(locale, text)
        if not int(float(start)) <= shown <= float(end):
            sys.exit("%s lies outside %s .. %s" % (text, start, end))
    elif command == "clock-base":
        print("%.6f" % (time.clock_gettime(time.CLOCK_REALTIME) - time.clock_gettime(time.CLOCK_BOOTTIME)))
    elif command == "same-base":
        before, after = map(float, args)
        # The two clocks are read a few microseconds apart; a setting moves them apart by its step.
        if abs(after - before) > 0.01:
            sys.exit("the clock was set: it moved by %.6f s against the boot-time clock" % (after - before))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(*sys.argv[1:])
