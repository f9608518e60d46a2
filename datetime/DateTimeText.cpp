#include "datetime/DateTimeText.h"

#include "datetime/DateTimeValue.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

namespace quorvel {
namespace {

// As printf's "%0*d", without the formatting machinery: three readouts a
// second are made of these numbers.
void AppendNumber(std::string& out, int value, int minDigits) {
    char digits[16];
    const char* first = digits;
    const char* const last = std::to_chars(digits, std::end(digits), value).ptr;
    if (*first == '-') {
        out += '-';
        ++first;
        --minDigits; // the sign counts towards the width
    }
    const auto length = static_cast<int>(last - first);
    if (length < minDigits) {
        out.append(static_cast<std::size_t>(minDigits - length), '0');
    }
    out.append(first, last);
}

// The text quoted from picture[quoteAt] on; returns where the picture goes on.
std::size_t AppendQuoted(std::string& out, const std::string& picture, std::size_t quoteAt) {
    const std::size_t close = picture.find('\'', quoteAt + 1);
    if (close == quoteAt + 1) {
        out += '\''; // '' stands for one quote
    } else {
        out.append(picture, quoteAt + 1,
                   (close == std::string::npos ? picture.size() : close) - quoteAt - 1);
    }
    return close == std::string::npos ? picture.size() : close + 1;
}

std::size_t RunLength(const std::string& picture, std::size_t at) {
    std::size_t run = 1;
    while (at + run < picture.size() && picture[at + run] == picture[at]) {
        ++run;
    }
    return run;
}

// The first letter of a UTF-8 text, all of its bytes.
std::string_view FirstLetter(std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return text.substr(0, std::min(length, text.size()));
}

// A picture with its quoted text and other characters copied, and each run
// of one letter handed to expand, which appends what it stands for or
// returns false for a letter that is no field.
template <typename TExpand>
std::string ExpandPicture(const std::string& picture, TExpand&& expand) {
    std::string out;
    for (std::size_t i = 0; i < picture.size();) {
        if (picture[i] == '\'') {
            i = AppendQuoted(out, picture, i);
            continue;
        }
        const std::size_t run = RunLength(picture, i);
        if (!expand(out, picture[i], run)) {
            out.append(run, picture[i]);
        }
        i += run;
    }
    return out;
}

std::string FormatDate(const TDateTimeFields& fields, const TDateTimeFormatSettings& settings) {
    const TCivilDate& date = fields.date;
    const auto month = static_cast<std::size_t>(date.month - 1);
    const auto weekday = static_cast<std::size_t>(fields.dayOfWeek);
    return ExpandPicture(settings.shortDateFormat, [&](std::string& out, char c, std::size_t run) {
        switch (c) {
        case 'd':
            if (run >= 3) {
                out += run == 3 ? settings.shortDayNames[weekday] : settings.longDayNames[weekday];
            } else {
                AppendNumber(out, date.day, static_cast<int>(run));
            }
            return true;
        case 'M':
            if (run >= 3) {
                out += run == 3 ? settings.shortMonthNames[month] : settings.longMonthNames[month];
            } else {
                AppendNumber(out, date.month, static_cast<int>(run));
            }
            return true;
        case 'g':
            return true; // the era: no short date of ours spans more than one
        case 'y':
            if (run <= 2) {
                AppendNumber(out, date.year % 100, static_cast<int>(run));
            } else {
                AppendNumber(out, date.year, 4);
            }
            return true;
        default:
            return false;
        }
    });
}

// As Windows reads a time picture: a letter repeated more than twice counts
// as two.
std::string FormatTimePicture(int hour, int minute, int second, const TDateTimeFormatSettings& s) {
    const std::string& marker = hour < 12 ? s.amString : s.pmString;
    return ExpandPicture(s.longTimeFormat, [&](std::string& out, char c, std::size_t run) {
        const int digits = run >= 2 ? 2 : 1;
        switch (c) {
        case 'h':
            AppendNumber(out, hour % 12 == 0 ? 12 : hour % 12, digits);
            return true;
        case 'H':
            AppendNumber(out, hour, digits);
            return true;
        case 'm':
            AppendNumber(out, minute, digits);
            return true;
        case 's':
            AppendNumber(out, second, digits);
            return true;
        case 't':
            out += run >= 2 ? std::string_view(marker) : FirstLetter(marker);
            return true;
        default:
            return false;
        }
    });
}

std::string FormatTime(int hour, int minute, int second, const TDateTimeFormatSettings& s) {
    if (!s.longTimeFormat.empty()) {
        return FormatTimePicture(hour, minute, second, s);
    }
    int shownHour = hour;
    if (s.twelveHourClock) {
        shownHour = hour % 12 == 0 ? 12 : hour % 12;
    }
    std::string time;
    AppendNumber(time, shownHour, s.leadingZeroInHours ? 2 : 1);
    time += s.timeSeparator;
    AppendNumber(time, minute, 2);
    time += s.timeSeparator;
    AppendNumber(time, second, 2);
    if (!s.twelveHourClock) {
        return time;
    }
    const std::string& marker = hour < 12 ? s.amString : s.pmString;
    if (marker.empty()) {
        return time;
    }
    return s.markerBeforeTime ? marker + ' ' + time : time + ' ' + marker;
}

} // namespace

std::string DateTimeToText(TDateTime value, const TDateTimeFormatSettings& settings) {
    const TDateTimeFields f = FieldsFromDateTime(value);
    std::string text = FormatDate(f, settings);
    if (f.hour != 0 || f.minute != 0 || f.second != 0 || f.millisecond != 0) {
        text += ' ';
        text += FormatTime(f.hour, f.minute, f.second, settings);
    }
    return text;
}

} // namespace quorvel
