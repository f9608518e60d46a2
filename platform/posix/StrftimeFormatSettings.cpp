/*
 * Converts the C library's strftime date and time patterns into date-time format settings. The
 * date pattern is rewritten into a picture string one conversion at a time; the time pattern, once
 * its %r, %T and %R shorthands are expanded, is scanned only for the first hour conversion, the
 * text just after it, and the first AM/PM marker. ReadConversion parses a % conversion for both
 * passes, so flags, widths and E or O modifiers are skipped the same way in each.
 */
#include "platform/posix/StrftimeFormatSettings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace quorvel {
namespace {

bool IsPictureLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Letters are quoted so the picture does not read them as fields, and a quote is doubled: "T"
// becomes "'T'", "'" becomes "''", "." stays ".".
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

// One conversion of a pattern: the letter after any flags, width and the E
// or O modifier that glibc allows between % and it (%-d, %_H, %Ey, %OI).
struct TConversion {
    char letter = 0;
    bool unpadded = false;
    std::size_t last = 0; // the index of the letter
};

// Example: for "%-d" with percentAt 0, the '-' is skipped and sets unpadded, letter is 'd' and
// last is 2. Empty when the pattern ends before a letter, as in "%_".
std::optional<TConversion> ReadConversion(std::string_view format, std::size_t percentAt) {
    TConversion conversion;
    std::size_t j = percentAt + 1;
    while (j < format.size() &&
           (format[j] == '-' || format[j] == '_' || format[j] == '0' || format[j] == '^' ||
            format[j] == '#' || std::isdigit(static_cast<unsigned char>(format[j])) != 0)) {
        // Only '-' and '_' drop padding; '0', '^', '#' and width digits are skipped with no
        // effect.
        conversion.unpadded = conversion.unpadded || format[j] == '-' || format[j] == '_';
        ++j;
    }
    if (j < format.size() && (format[j] == 'E' || format[j] == 'O')) {
        ++j;
    }
    if (j >= format.size()) {
        return std::nullopt;
    }
    conversion.letter = format[j];
    conversion.last = j;
    return conversion;
}

std::string DatePictureFromStrftime(std::string_view format) {
    std::string picture;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone % at the very end is kept as a literal.
        if (format[i] != '%' || i + 1 == format.size()) {
            AppendLiteral(picture, format[i]);
            continue;
        }
        const std::optional<TConversion> conversion = ReadConversion(format, i);
        if (!conversion) {
            // A conversion cut off by the end of the pattern ends the picture there.
            break;
        }
        i = conversion->last;
        const bool unpadded = conversion->unpadded;
        switch (conversion->letter) {
        case 'd':
            // Example: "%d.%m.%Y" gives "dd.MM.yyyy" and "%-d/%-m/%y" gives "d/M/yy".
            picture += unpadded ? "d" : "dd";
            break;
        case 'e':
            // %e pads the day with a blank, never a zero, so it maps to one d.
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
        case 'a':
            picture += "ddd";
            break;
        case 'A':
            picture += "dddd";
            break;
        case 'b':
        case 'h':
            picture += "MMM";
            break;
        case 'B':
            picture += "MMMM";
            break;
        case 'F':
            picture += "yyyy-MM-dd";
            break;
        case '%':
            picture += '%';
            break;
        // A newline or tab conversion becomes a single space.
        case 'n':
            picture += ' ';
            break;
        case 't':
            picture += ' ';
            break;
        // Time conversions such as %H and unknown letters add nothing to the picture.
        default:
            break; // nothing else belongs in a date
        }
    }
    return picture;
}

// Example: "%r" with an empty amPmFormat becomes "%I:%M:%S %p". The inserted text is not scanned
// again, so a shorthand inside amPmFormat stays unexpanded.
std::string ExpandTimeShorthands(std::string_view format, std::string_view amPmFormat) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == 'r') {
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
    std::size_t separatorAt = std::string::npos;
    // Only the first hour conversion and the first marker are recorded; later ones are skipped
    // past.
    for (std::size_t i = 0; i + 1 < time.size(); ++i) {
        if (time[i] != '%') {
            continue;
        }
        const std::optional<TConversion> conversion = ReadConversion(time, i);
        if (!conversion) {
            break;
        }
        const char c = conversion->letter;
        if (hourAt == std::string::npos && (c == 'H' || c == 'I' || c == 'k' || c == 'l')) {
            hourAt = i;
            // The separator starts just after the hour's letter.
            separatorAt = conversion->last + 1;
            settings.twelveHourClock = c == 'I' || c == 'l';
            // %k and %l pad with a blank, and a - or _ flag drops the zero.
            settings.leadingZeroInHours = (c == 'H' || c == 'I') && !conversion->unpadded;
        } else if (markerAt == std::string::npos && (c == 'p' || c == 'P')) {
            markerAt = i;
            lowercaseMarker = c == 'P';
        }
        i = conversion->last;
    }
    if (hourAt != std::string::npos) {
        // Example: "%H:%M:%S" has hourAt 0 and separatorAt 2, the next % is at 3, so the separator
        // is ":". An hour at the end of the pattern leaves the default separator.
        const std::size_t nextConversion = time.find('%', separatorAt);
        const std::size_t end = nextConversion == std::string::npos ? time.size() : nextConversion;
        if (end > separatorAt) {
            settings.timeSeparator = time.substr(separatorAt, end - separatorAt);
        }
    }
    // With no hour found, hourAt is npos, so any marker counts as before the time.
    settings.markerBeforeTime = markerAt != std::string::npos && markerAt < hourAt;
    // %P asks for a lowercase marker, so both texts are lowercased.
    if (lowercaseMarker) {
        settings.amString = Lowercase(settings.amString);
        settings.pmString = Lowercase(settings.pmString);
    }
    return settings;
}

} // namespace quorvel
