// Seeded random damage to a file's bytes, of the kinds disks, copies and editors cause.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace q5::check {

using Bytes = std::vector<std::uint8_t>;

enum class Damage {
    kBitFlips,      // 1..8 single bits anywhere
    kOverwriteRun,  // a run of 1..64 random bytes
    kZeroRun,       // a run of 1..512 zeros (a lost sector)
    kTruncate,      // cut to a shorter length, possibly empty
    kExtend,        // random bytes appended
    kInsertByte,    // one byte inserted, shifting the rest
    kDeleteByte,    // one byte removed, shifting the rest
    kRegionBytes,   // 1..16 random bytes inside [regionFrom, regionTo)
    kAllRandom,     // same length, every byte random
    kCount,
};

inline const char* DamageName(Damage d) {
    static const char* const kNames[] = {"bit flips",   "overwrite run", "zero run",
                                         "truncate",    "extend",        "insert byte",
                                         "delete byte", "region bytes",  "all random"};
    return kNames[static_cast<int>(d)];
}

class Corrupter {
public:
    // regionFrom/regionTo: the part of the file that kRegionBytes aims at (its payload), so that
    // damage which keeps the file's size and marks is common enough to matter.
    Corrupter(std::uint32_t seed, std::size_t regionFrom, std::size_t regionTo)
        : rng_(seed), regionFrom_(regionFrom), regionTo_(regionTo) {}

    Damage Pick() { return static_cast<Damage>(Below(static_cast<std::size_t>(Damage::kCount))); }

    // Applies d to a copy of good; the result always differs from good.
    Bytes Apply(const Bytes& good, Damage d) {
        for (;;) {
            Bytes b = good;
            ApplyOnce(b, d);
            if (b != good) return b;
        }
    }

private:
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }
    std::uint8_t RandomByte() { return static_cast<std::uint8_t>(rng_()); }

    void ApplyOnce(Bytes& b, Damage d) {
        const std::size_t n = b.size();
        switch (d) {
            case Damage::kBitFlips:
                for (std::size_t k = 1 + Below(8); k > 0 && n > 0; --k) {
                    b[Below(n)] ^= static_cast<std::uint8_t>(1u << Below(8));
                }
                break;
            case Damage::kOverwriteRun: {
                const std::size_t at = Below(n);
                const std::size_t len = std::min(n - at, 1 + Below(64));
                for (std::size_t i = 0; i < len; ++i) b[at + i] = RandomByte();
                break;
            }
            case Damage::kZeroRun: {
                const std::size_t at = Below(n);
                const std::size_t len = std::min(n - at, 1 + Below(512));
                std::fill_n(b.begin() + static_cast<long>(at), len, 0);
                break;
            }
            case Damage::kTruncate:
                b.resize(Below(n));
                break;
            case Damage::kExtend:
                for (std::size_t k = 1 + Below(4096); k > 0; --k) b.push_back(RandomByte());
                break;
            case Damage::kInsertByte:
                b.insert(b.begin() + static_cast<long>(Below(n + 1)), RandomByte());
                break;
            case Damage::kDeleteByte:
                if (n > 0) b.erase(b.begin() + static_cast<long>(Below(n)));
                break;
            case Damage::kRegionBytes:
                for (std::size_t k = 1 + Below(16); k > 0; --k) {
                    b[regionFrom_ + Below(regionTo_ - regionFrom_)] = RandomByte();
                }
                break;
            case Damage::kAllRandom:
            case Damage::kCount:
                for (auto& x : b) x = RandomByte();
                break;
        }
    }

    std::mt19937 rng_;
    std::size_t regionFrom_;
    std::size_t regionTo_;
};

}  // namespace q5::check
