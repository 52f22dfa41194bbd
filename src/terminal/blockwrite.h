#pragma once
// The byte work under TTermScreen's block write, sixteen bytes at a time
// where the processor allows (SSE2, every x86-64), a byte at a time
// elsewhere with the same results: where a run of printable text or of
// control-sequence parameters ends, and storing a short run into a row's
// cells without a branch on its length. BBS screens change colour every few
// characters, so runs are short and their lengths random: loops whose trip
// count follows the length would mispredict on nearly every run.

#include <QtGlobal>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trevant::blockwrite {

// The length of the run of bytes from 0x20 up at the start of p (at most n).
inline qsizetype PrintableRun(const unsigned char *p, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // b >= 0x20 exactly when max(b, 0x20) == b, unsigned.
        const unsigned printable =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v)));
        if (printable != 0xFFFF)
            return i + __builtin_ctz(~printable);
    }
#endif
    while (i < n && p[i] >= 0x20)
        ++i;
    return i;
}

// The length of the run of parameter bytes (digits, ";", "?" and space) at
// the start of p (at most n).
inline qsizetype ParameterRun(const unsigned char *p, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i semicolon = _mm_set1_epi8(';'), question = _mm_set1_epi8('?');
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i d = _mm_sub_epi8(v, zero);
        // b - '0' <= 9, unsigned: a digit.
        __m128i param = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        param = _mm_or_si128(param, _mm_cmpeq_epi8(v, semicolon));
        param = _mm_or_si128(param, _mm_cmpeq_epi8(v, question));
        param = _mm_or_si128(param, _mm_cmpeq_epi8(v, space));
        const unsigned mask = unsigned(_mm_movemask_epi8(param));
        if (mask != 0xFFFF)
            return i + __builtin_ctz(~mask);
    }
#endif
    for (; i < n; ++i) {
        const unsigned char b = p[i];
        if (!((b >= '0' && b <= '9') || b == ';' || b == '?' || b == ' '))
            break;
    }
    return i;
}

#if defined(__SSE2__)
// Sixteen bytes of 0xFF, then sixteen of 0: the mask of the first k bytes
// starts at 16 - k.
alignas(16) inline constexpr unsigned char MaskBytes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

inline __m128i FirstBytesMask(qsizetype k)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(MaskBytes + 16 - k));
}
#endif

// Sixteen bytes as two words, to compare and hash.
struct TBytes16 {
    uint64_t lo, hi;
};

// The first n <= 16 bytes at p, the rest zero. The 16 bytes at p must be
// readable.
inline TBytes16 FirstBytes(const unsigned char *p, qsizetype n)
{
    uint64_t words[2];
#if defined(__SSE2__)
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                    FirstBytesMask(n));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(words), v);
#else
    unsigned char bytes[16] = {};
    std::memcpy(bytes, p, size_t(n));
    std::memcpy(words, bytes, sizeof words);
#endif
    return {words[0], words[1]};
}

// The longest run StoreShortRun takes.
constexpr qsizetype ShortRun = 16;

// Stores n <= ShortRun bytes from src into chars and n copies of attr into
// attrs. It reads ShortRun bytes at src and reads and writes back ShortRun
// cells at chars and attrs: the caller makes sure all of them exist; the
// cells after the n keep their values.
inline void StoreShortRun(unsigned char *chars, uint16_t *attrs, const unsigned char *src,
                          qsizetype n, uint16_t attr)
{
#if defined(__SSE2__)
    auto blend = [](void *dst, __m128i value, __m128i mask) {
        auto *d = reinterpret_cast<__m128i *>(dst);
        const __m128i old = _mm_loadu_si128(d);
        _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(mask, value), _mm_andnot_si128(mask, old)));
    };
    blend(chars, _mm_loadu_si128(reinterpret_cast<const __m128i *>(src)), FirstBytesMask(n));
    // Attributes are two bytes each: cells 0..7, then 8..15.
    const __m128i a = _mm_set1_epi16(short(attr));
    const qsizetype bytes = 2 * n;
    blend(attrs, a, FirstBytesMask(bytes < 16 ? bytes : 16));
    blend(attrs + 8, a, FirstBytesMask(bytes > 16 ? bytes - 16 : 0));
#else
    std::memcpy(chars, src, size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        attrs[i] = attr;
#endif
}

} // namespace trevant::blockwrite
