/*
 * Converts text between UTF-16, UTF-8 and a process-wide multi-byte code page chosen by its iconv
 * name. SetUnitCodePage stores each name in a list that only grows and publishes its pointer
 * through an atomic, so UnitCodePage and the conversions read it without the lock. Each conversion
 * opens its own non-copyable Converter, which owns one iconv descriptor and closes it at scope
 * end. Encoding goes one character at a time so a byte limit never splits a character, while
 * decoding runs iconv over the whole input and patches bad bytes with U+FFFD. The UTF-8 pair is
 * hand-written and does not use iconv.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

namespace q5 {
namespace {

// The byte order matches how char16_t sits in memory, so char16_t buffers can be handed to iconv
// as raw bytes without swapping.
constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr char16_t kReplacement = 0xFFFD;

// The chosen code page. Names are kept for the life of the process so that the pointer handed
// out by UnitCodePage() stays valid whatever another thread chooses later.
std::mutex g_namesLock;
// A list rather than a vector: appending never moves existing strings, so a c_str() already stored
// in g_codePage stays valid. Guarded by g_namesLock.
std::list<std::string> g_names;
// Atomic so readers need no lock; the initial value is a string literal with static storage.
std::atomic<const char*> g_codePage{"GBK"};

// One conversion descriptor per conversion, so no two threads ever share one.
class Converter {
public:
    // iconv_open yields (iconv_t)-1 on failure, which ok() detects; callers check ok() before
    // relying on Convert.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Null input returns the descriptor to its initial shift state.
    void ResetState() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
    // Converts as much as it can; returns iconv's result and leaves errno as iconv set it.
    std::size_t Convert(const char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
        return iconv(cd_, const_cast<char**>(in), inLeft, out, outLeft);
    }

private:
    iconv_t cd_;
};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Bytes of one character in the code page; "?" when the code page cannot express it.
std::string EncodeOne(Converter& conv, const char16_t* units, std::size_t n) {
    // Without a working descriptor only a single ASCII unit passes through: u"A" gives "A", while
    // a pair or any unit at or above 0x80 gives "?".
    if (!conv.ok()) {
        return n == 1 && units[0] < 0x80 ? std::string(1, static_cast<char>(units[0])) : "?";
    }
    // If a character needed more than these bytes, iconv would fail with E2BIG and the character
    // would become "?".
    char buf[16];
    const char* in = reinterpret_cast<const char*>(units);
    std::size_t inLeft = n * sizeof(char16_t);
    char* out = buf;
    std::size_t outLeft = sizeof(buf);
    // Reset first so a shift state left by the previous character cannot change how this one is
    // encoded.
    conv.ResetState();
    // A failed call and unconsumed input (inLeft != 0) both count as unencodable.
    if (conv.Convert(&in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
        return "?";
    }
    // Close any shift state so that each character stands on its own.
    conv.Convert(nullptr, nullptr, &out, &outLeft);
    return std::string(buf, static_cast<std::size_t>(out - buf));
}

// Expects cp up to 0x10FFFF. Example: 0x4E2D takes the three-byte branch: 0xE0|0x4 = E4, 0x80|0x38
// = B8, 0x80|0x2D = AD.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Example: 0x1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give D83D and its low ten bits
// 0x200 give DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (cp >> 10));
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

}  // namespace

bool SetUnitCodePage(const char* iconvName) {
    if (iconvName == nullptr || *iconvName == '\0') return false;
    // Both directions must open, since ToUnitCodePage and FromUnitCodePage each need one; the
    // temporaries close their descriptors at once.
    if (!Converter(iconvName, kNativeUtf16).ok() || !Converter(kNativeUtf16, iconvName).ok()) {
        return false;
    }
    std::lock_guard lock(g_namesLock);
    // A name chosen before reuses its stored string, so repeated choices do not grow the list.
    for (const std::string& name : g_names) {
        if (name == iconvName) {
            g_codePage.store(name.c_str());
            return true;
        }
    }
    g_names.emplace_back(iconvName);
    g_codePage.store(g_names.back().c_str());
    return true;
}

const char* UnitCodePage() {
    return g_codePage.load();
}

std::string ToUnitCodePage(std::u16string_view text, std::size_t maxBytes) {
    Converter conv(UnitCodePage(), kNativeUtf16);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        // A zero unit ends the text as it would a C string.
        if (c == 0) break;
        const bool pair = IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
        const std::size_t units = pair ? 2 : 1;
        // A surrogate without its partner is never passed to iconv and becomes '?' directly.
        const bool lone = !pair && (IsHighSurrogate(c) || IsLowSurrogate(c));
        const std::string piece =
            lone ? std::string(1, '?') : EncodeOne(conv, text.data() + i, units);
        // out.size() never exceeds maxBytes, so the subtraction cannot wrap. Example: with
        // maxBytes 12 and 11 bytes written, a two-byte piece gives 2 > 1 and ends the loop.
        if (piece.size() > maxBytes - out.size()) break;
        out += piece;
        i += units;
    }
    return out;
}

std::u16string FromUnitCodePage(const std::uint8_t* bytes, std::size_t n) {
    std::u16string out;
    if (bytes == nullptr) return out;
    const std::size_t len = strnlen(reinterpret_cast<const char*>(bytes), n);
    Converter conv(kNativeUtf16, UnitCodePage());
    if (!conv.ok()) {
        // ASCII bytes map to themselves, every other byte to one U+FFFD.
        for (std::size_t i = 0; i < len; ++i) out += bytes[i] < 0x80 ? bytes[i] : kReplacement;
        return out;
    }
    const char* in = reinterpret_cast<const char*>(bytes);
    std::size_t inLeft = len;
    // Output is copied out after each call, so a full buffer (E2BIG) just runs another round with
    // the same buffer.
    std::vector<char> buf(4 * len + 16);
    while (inLeft > 0) {
        char* o = buf.data();
        std::size_t oLeft = buf.size();
        const std::size_t r = conv.Convert(&in, &inLeft, &o, &oLeft);
        // Captured at once, before resize and memcpy could disturb errno.
        const int err = errno;
        const std::size_t produced = static_cast<std::size_t>(o - buf.data()) / sizeof(char16_t);
        const std::size_t start = out.size();
        out.resize(start + produced);
        std::memcpy(out.data() + start, buf.data(), produced * sizeof(char16_t));
        // A result other than -1 means iconv consumed all the input.
        if (r != static_cast<std::size_t>(-1)) break;
        // An invalid sequence: emit one U+FFFD, skip a single byte and retry from a clean state.
        if (err == EILSEQ) {
            out += kReplacement;
            ++in;
            --inLeft;
            conv.ResetState();
        } else if (err != E2BIG) {
            break;  // EINVAL: a half character at the end, dropped
        }
    }
    return out;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    // Each UTF-16 unit yields at most three bytes; a pair yields four from two units.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    // UTF-8 never needs more UTF-16 units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= extra && i + k < text.size(); ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        // min rejects overlong forms such as E0 80 80 (cp 0 < 0x800), and the range check rejects
        // ED A0 80 (0xD800). A break such as E4 B8 41 stops at k = 2, gives one U+FFFD and resumes
        // at 41.
        if (k <= extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A broken sequence: one replacement for what was consumed, resume at the break.
            out += kReplacement;
            i += k;
            continue;
        }
        AppendUtf16(out, cp);
        i += k;
    }
    return out;
}

}  // namespace q5
