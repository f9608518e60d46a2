/*
 * Turns a locale's strftime formats into date and time settings. The date format becomes a picture
 * of letters such as dd, MM and yyyy, with literal letters quoted. The time format has %r, %T and
 * %R spelled out first. Its first hour conversion and its first AM/PM marker then give the clock's
 * kind, the hour padding, the separator after the hour and where the marker stands.
 */
#include "platform/StrftimeFormatSettings.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quorvel {
namespace {

bool IsPictureLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// A quote is doubled and a letter is wrapped in quotes, so that neither is read as a picture
// field: h becomes 'h'.
void AppendLiteral(std::string& picture, char c) {
    if (c == '\'') {
        picture += "''";
    } else if (IsPictureLetter(c)) {
        picture += '\'';
        picture += c;
        picture += '\'';
    } else {
        picture += c;
    }
}

std::string DatePictureFromStrftime(std::string_view format) {
    std::string picture;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone % at the very end is kept as a literal.
        if (format[i] != '%' || i + 1 == format.size()) {
            AppendLiteral(picture, format[i]);
            continue;
        }
        // glibc allows flags and a width between % and the conversion (%-d, %_m).
        std::size_t j = i + 1;
        // Only - and _ drop the padding; 0, ^, # and a width are stepped over with no effect.
        bool unpadded = false;
        while (j < format.size() &&
               (format[j] == '-' || format[j] == '_' || format[j] == '0' || format[j] == '^' ||
                format[j] == '#' || std::isdigit(static_cast<unsigned char>(format[j])) != 0)) {
            unpadded = unpadded || format[j] == '-' || format[j] == '_';
            ++j;
        }
        // Flags with no conversion after them end the picture there, and are dropped.
        if (j == format.size()) {
            break;
        }
        i = j;
        // For example, "%-d.%m.%Y" gives "d.MM.yyyy", with the dots copied as literals.
        switch (format[j]) {
        case 'd':
            picture += unpadded ? "d" : "dd";
            break;
        // %e pads the day with a space, which the picture cannot show, so it maps to the unpadded
        // d.
        case 'e':
            picture += "d";
            break;
        case 'm':
            picture += unpadded ? "M" : "MM";
            break;
        case 'y':
            picture += "yy";
            break;
        case 'Y':
            picture += "yyyy";
            break;
        case 'D':
            picture += "MM/dd/yy";
            break;
        case 'F':
            picture += "yyyy-MM-dd";
            break;
        case '%':
            picture += '%';
            break;
        case 'n':
            picture += ' ';
            break;
        case 't':
            picture += ' ';
            break;
        default:
            break; // names of months and days have no place in a short date
        }
    }
    return picture;
}

std::string ExpandTimeShorthands(std::string_view format, std::string_view amPmFormat) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == 'r') {
                // An empty am/pm format falls back to the twelve-hour hours, minutes, seconds and
                // marker.
                out += amPmFormat.empty() ? std::string_view("%I:%M:%S %p") : amPmFormat;
                ++i;
                continue;
            }
            if (c == 'T') {
                out += "%H:%M:%S";
                ++i;
                continue;
            }
            if (c == 'R') {
                out += "%H:%M";
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

std::string Lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

TDateTimeFormatSettings FormatSettingsFromLangInfo(const TLangInfoTexts& texts) {
    TDateTimeFormatSettings settings;
    settings.shortDateFormat = DatePictureFromStrftime(texts.dateFormat);
    settings.amString = std::string(texts.amString);
    settings.pmString = std::string(texts.pmString);

    const std::string time = ExpandTimeShorthands(texts.timeFormat, texts.timeFormatAmPm);
    std::size_t hourAt = std::string::npos;
    std::size_t markerAt = std::string::npos;
    bool lowercaseMarker = false;
    // Only the first hour conversion and the first marker count. The ++i below steps over each
    // conversion letter, so the second % of %% is not read as a new conversion.
    for (std::size_t i = 0; i + 1 < time.size(); ++i) {
        if (time[i] != '%') {
            continue;
        }
        const char c = time[i + 1];
        if (hourAt == std::string::npos && (c == 'H' || c == 'I' || c == 'k' || c == 'l')) {
            hourAt = i;
            settings.twelveHourClock = c == 'I' || c == 'l';
            settings.leadingZeroInHours = c == 'H' || c == 'I';
        } else if (markerAt == std::string::npos && (c == 'p' || c == 'P')) {
            markerAt = i;
            lowercaseMarker = c == 'P';
        }
        ++i;
    }
    // The separator is the text from after the hour conversion up to the next conversion. For
    // "%H:%M:%S", hourAt is 0, separatorAt is 2 and the next % is at 3, giving ":". With nothing
    // between the two, the default stays.
    if (hourAt != std::string::npos) {
        const std::size_t separatorAt = hourAt + 2;
        const std::size_t nextConversion = time.find('%', separatorAt);
        const std::size_t end = nextConversion == std::string::npos ? time.size() : nextConversion;
        if (end > separatorAt) {
            settings.timeSeparator = time.substr(separatorAt, end - separatorAt);
        }
    }
    // With no hour conversion, hourAt stays npos, so any marker that was found counts as standing
    // before the time.
    settings.markerBeforeTime = markerAt != std::string::npos && markerAt < hourAt;
    // %P asks for a lowercase marker, so the locale's am and pm strings are lowercased to match.
    if (lowercaseMarker) {
        settings.amString = Lowercase(settings.amString);
        settings.pmString = Lowercase(settings.pmString);
    }
    return settings;
}

} // namespace quorvel
