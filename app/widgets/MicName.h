// How a microphone's name is laid out on its button label, and the layouts' number formats.
#pragma once

#include <QString>

#include <string>

namespace q5 {

// Longest name, in bytes of the unit's code page, that the label lays out; longer names are cut
// at a character boundary.
inline constexpr std::size_t kMicNameLayoutBytes = 29;

struct MicNameLines {
    bool twoLines = false;
    QString first;  // the whole name when on one line
    QString second;
};

// Names of up to 6 bytes in the unit's code page stay on one line; longer ones are split near
// the middle of their bytes without splitting a double-byte character.
MicNameLines SplitMicName(const QString& name);

// Characters in the first floor(n / 2) bytes of a code-page string: an ASCII byte is one
// character, a byte of 0x80 or more starts a two-byte character, which is not counted when the
// half ends right after its first byte.
int CharactersInFirstHalf(const std::string& bytes);

// The label text for a name: "<f 1>name</f>" on one line, "<f 0>a</f><n><f 0>b</f>" on two.
QString MicNameMarkup(const MicNameLines& lines);

// A layout text with one integer field ("MIC%d") filled with n. Only %d, %i, %u and %% are
// understood; any other % sequence stays as it is.
QString FormatWithNumber(const QString& format, int n);

}  // namespace q5
