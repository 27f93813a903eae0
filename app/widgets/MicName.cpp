/*
 * Lays a microphone name out for its label: it is converted to the unit's code page, cut to what
 * fits and split near the middle of its bytes. Character counts taken on the code-page bytes are
 * turned back into UTF-16 offsets, so a surrogate pair is never cut. Also fills one number into a
 * layout format.
 */
#include "app/widgets/MicName.h"

#include "platform/CodePage.h"

namespace q5 {
namespace {

// The first n characters (code points) of a text.
qsizetype UnitsOfCharacters(const QString& text, int n) {
    qsizetype i = 0;
    for (int counted = 0; counted < n && i < text.size(); ++counted) {
        // A high surrogate with a following unit counts as one character of two units; a lone one
        // at the end counts as one unit.
        i += (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    }
    return i;
}

// Characters in a whole code-page string.
int CharactersIn(const std::string& bytes) {
    int count = 0;
    for (std::size_t i = 0; i < bytes.size(); ++count) {
        // Each byte of 0x80 or more is taken as a lead byte with one trail byte, even in the last
        // position.
        i += static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : 2;
    }
    return count;
}

}  // namespace

// Example: "A", a two-byte character, "B", "C" gives half 2; the lead at 1 has 1 + 1 < 2 false, so
// the count is 1.
int CharactersInFirstHalf(const std::string& bytes) {
    const std::size_t half = bytes.size() / 2;
    int count = 0;
    std::size_t i = 0;
    while (i < half) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++count;
            ++i;
        } else {
            if (i + 1 < half) ++count;  // its second byte still lies in the first half
            i += 2;
        }
    }
    return count;
}

MicNameLines SplitMicName(const QString& name) {
    const std::u16string text(reinterpret_cast<const char16_t*>(name.utf16()),
                              static_cast<std::size_t>(name.size()));
    const std::string bytes = ToUnitCodePage(text, kMicNameLayoutBytes);
    // What did not fit is not shown.
    const QString shown = name.left(UnitsOfCharacters(name, CharactersIn(bytes)));
    MicNameLines lines;
    if (bytes.size() <= 6) {
        lines.first = shown;
        return lines;
    }
    // The split is found in characters of the bytes, then converted to units of the shown text.
    const qsizetype split = UnitsOfCharacters(shown, CharactersInFirstHalf(bytes));
    lines.twoLines = true;
    lines.first = shown.left(split);
    lines.second = shown.mid(split);
    return lines;
}

QString MicNameMarkup(const MicNameLines& lines) {
    if (!lines.twoLines) return QStringLiteral("<f 1>") + lines.first + QStringLiteral("</f>");
    return QStringLiteral("<f 0>") + lines.first + QStringLiteral("</f><n><f 0>") + lines.second +
           QStringLiteral("</f>");
}

QString FormatWithNumber(const QString& format, int n) {
    QString out;
    bool filled = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A % as the last character is copied as it stands.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar conversion = format[i + 1];
        if (conversion == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if (!filled && (conversion == QLatin1Char('d') || conversion == QLatin1Char('i') ||
                               conversion == QLatin1Char('u'))) {
            out += QString::number(n);
            filled = true;
            ++i;
        } else {
            // Only the first integer field is filled: "MIC%d-%d" with 3 gives "MIC3-%d", since the
            // later '%' is copied here and its letter on the next pass.
            out += c;
        }
    }
    return out;
}

}  // namespace q5
