#pragma once

#include <cstdint>

namespace qvz {

// xoshiro256** seeded through SplitMix64, with our own range mapping: the same numbers from
// the same seed on every compiler and standard library.
class Rng {
public:
    // `stream` separates independent sequences drawn from one seed.
    explicit Rng(uint64_t seed, uint64_t stream = 0) {
        uint64_t x = seed ^ (stream * 0xD1B54A32D192ED03ull);
        for (uint64_t& word : m_s) {
            word = SplitMix64(x);
        }
    }

    uint64_t Next() {
        const uint64_t result = Rotl(m_s[1] * 5, 7) * 9;
        const uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = Rotl(m_s[3], 45);
        return result;
    }

    // Uniform in [0, bound); 0 when bound is 0. Rejection keeps it free of modulo bias.
    uint64_t Below(uint64_t bound) {
        if (bound == 0) {
            return 0;
        }
        const uint64_t threshold = (0 - bound) % bound;
        for (;;) {
            const uint64_t r = Next();
            if (r >= threshold) {
                return r % bound;
            }
        }
    }

    // Uniform in [lo, hi].
    uint64_t Between(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }
    bool Chance(uint32_t perMille) { return perMille > 0 && Below(1000) < perMille; }
    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

    // For tests of the algorithm against its published reference.
    static Rng FromState(uint64_t s0, uint64_t s1, uint64_t s2, uint64_t s3) {
        Rng rng(0);
        rng.m_s[0] = s0;
        rng.m_s[1] = s1;
        rng.m_s[2] = s2;
        rng.m_s[3] = s3;
        return rng;
    }

private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static uint64_t SplitMix64(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t m_s[4];
};

} // namespace qvz
