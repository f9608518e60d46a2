#include "datetime/DateTimeText.h"

#include "datetime/DateTimeValue.h"

#include <charconv>
#include <iterator>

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

std::string FormatDate(const TDateTimeFields& fields, const TDateTimeFormatSettings& settings) {
    const TCivilDate& date = fields.date;
    const std::string& picture = settings.shortDateFormat;
    const auto month = static_cast<std::size_t>(date.month - 1);
    const auto weekday = static_cast<std::size_t>(fields.dayOfWeek);
    std::string out;
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            const std::size_t close = picture.find('\'', i + 1);
            if (close == i + 1) {
                out += '\''; // '' stands for one quote
            } else {
                out.append(picture, i + 1,
                           (close == std::string::npos ? picture.size() : close) - i - 1);
            }
            i = close == std::string::npos ? picture.size() : close + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) {
            ++run;
        }
        switch (c) {
        case 'd':
            if (run >= 3) {
                out += run == 3 ? settings.shortDayNames[weekday] : settings.longDayNames[weekday];
            } else {
                AppendNumber(out, date.day, static_cast<int>(run));
            }
            break;
        case 'M':
            if (run >= 3) {
                out += run == 3 ? settings.shortMonthNames[month] : settings.longMonthNames[month];
            } else {
                AppendNumber(out, date.month, static_cast<int>(run));
            }
            break;
        case 'g':
            break; // the era: no short date of ours spans more than one
        case 'y':
            if (run <= 2) {
                AppendNumber(out, date.year % 100, run);
            } else {
                AppendNumber(out, date.year, 4);
            }
            break;
        default:
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

std::string FormatTime(int hour, int minute, int second, const TDateTimeFormatSettings& s) {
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
