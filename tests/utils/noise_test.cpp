// Golden values come from tools/golden_world_randomness.py, an independent reference written from
// the algorithm; they are compared bit for bit (the sign of zero included).
#include "utils/noise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "utils/errors.hpp"
#include "utils/feature_hash.hpp"

namespace voxmire {
namespace {

// Seed at the bottom of the int64 range, used as a case in every seed-dependent table below.
constexpr std::int64_t NOISE_INT64_LOWEST = std::numeric_limits<std::int64_t>::min();

::testing::AssertionResult same_bits(double actual, double expected) {
    // Compares raw bit patterns, so -0.0 and 0.0 differ and any rounding difference fails, unlike
    // EXPECT_EQ, which treats the two zeros as equal.
    if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected)) {
        return ::testing::AssertionSuccess();
    }
    // Hex-float output shows both values down to the last bit.
    return ::testing::AssertionFailure() << std::hexfloat << actual << " != " << expected;
}

// One scalar sample: a seed, a point and the bit-exact expected noise value.
struct SampleCase {
    std::int64_t seed;
    double x;
    double y;
    double expected;
};

// Twelve points for each of seven seeds: the origin, half-cell points, negative and fractional
// coordinates, points near 256 and large coordinates. Seed 4294967301 is 2^32 + 5, so it needs
// bits above 32, and the negative seeds set the sign bit. The origin gives 0 for every seed. Seeds
// that agree at one point differ at others: 1337 and 4294967301 both give -1.5 at (0.5, 0.5) but
// differ at (-0.5, 0.25).
const std::vector<SampleCase> SAMPLE_CASES{
    {1337LL, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0},
    {1337LL, 0x1.0000000000000p-1, 0x1.0000000000000p-1, -0x1.8000000000000p+0},
    {1337LL, -0x1.0000000000000p-1, 0x1.0000000000000p-2, -0x1.0e00000000000p+0},
    {1337LL, 0x1.4000000000000p+0, -0x1.e000000000000p+1, -0x1.3c98000000000p-1},
    {1337LL, 0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 0x1.03ec5f6566b04p+0},
    {1337LL, -0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, -0x1.a9b4a1f27b0dap-1},
    {1337LL, 0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, -0x1.26396deecb0a3p-7},
    {1337LL, 0x1.f440000000000p+9, -0x1.f410000000000p+10, -0x1.fe80000000000p+0},
    {1337LL, 0x1.8000000000000p+1, 0x1.6666666666666p-1, -0x1.9e98dcdb37c9ap-1},
    {1337LL, 0x1.999999999999ap-4, 0x1.0000000000000p+2, 0x1.ab9f559b3d07dp-4},
    {1337LL, -0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 0x1.ad7f29c00017ap-23},
    {1337LL, 0x1.d99999999999ap-2, -0x1.8666666666667p-1, -0x1.fda85c0c4adb7p-1},
    {0LL, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0},
    {0LL, 0x1.0000000000000p-1, 0x1.0000000000000p-1, -0x1.a000000000000p+0},
    {0LL, -0x1.0000000000000p-1, 0x1.0000000000000p-2, -0x1.16c0000000000p+0},
    {0LL, 0x1.4000000000000p+0, -0x1.e000000000000p+1, -0x1.3800000000000p-1},
    {0LL, 0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, -0x1.03ec5f6566b04p+0},
    {0LL, -0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, -0x1.ab19d5e859b3ap-1},
    {0LL, 0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, -0x1.26396deecb0a3p-7},
    {0LL, 0x1.f440000000000p+9, -0x1.f410000000000p+10, 0x1.d7c0000000000p+0},
    {0LL, 0x1.8000000000000p+1, 0x1.6666666666666p-1, 0x1.f2e48e8a71de8p-1},
    {0LL, 0x1.999999999999ap-4, 0x1.0000000000000p+2, 0x1.8b2e9ccb7d418p-4},
    {0LL, -0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 0x1.ad7f29bfffe86p-23},
    {0LL, 0x1.d99999999999ap-2, -0x1.8666666666667p-1, -0x1.b6cc1dc542acfp-1},
    {2044LL, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0},
    {2044LL, 0x1.0000000000000p-1, 0x1.0000000000000p-1, 0x1.a000000000000p+0},
    {2044LL, -0x1.0000000000000p-1, 0x1.0000000000000p-2, 0x1.16c0000000000p+0},
    {2044LL, 0x1.4000000000000p+0, -0x1.e000000000000p+1, -0x1.0188000000000p-1},
    {2044LL, 0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 0x1.11ce9c32b7102p+0},
    {2044LL, -0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, -0x1.1756346bd5446p-1},
    {2044LL, 0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, 0x1.26396deecb0a3p-7},
    {2044LL, 0x1.f440000000000p+9, -0x1.f410000000000p+10, 0x1.dcc0000000000p+0},
    {2044LL, 0x1.8000000000000p+1, 0x1.6666666666666p-1, -0x1.9e98dcdb37c9ap-1},
    {2044LL, 0x1.999999999999ap-4, 0x1.0000000000000p+2, -0x1.ab9f559b3d07dp-4},
    {2044LL, -0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 0x1.ad7f29c00017ap-23},
    {2044LL, 0x1.d99999999999ap-2, -0x1.8666666666667p-1, 0x1.fda85c0c4adb7p-1},
    {4294967301LL, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0},
    {4294967301LL, 0x1.0000000000000p-1, 0x1.0000000000000p-1, -0x1.8000000000000p+0},
    {4294967301LL, -0x1.0000000000000p-1, 0x1.0000000000000p-2, 0x1.d880000000000p-1},
    {4294967301LL, 0x1.4000000000000p+0, -0x1.e000000000000p+1, 0x1.1f10000000000p-1},
    {4294967301LL, 0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, -0x1.1c8598ceb1685p+0},
    {4294967301LL, -0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, 0x1.98f2e4a180bfap-1},
    {4294967301LL, 0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, 0x1.26396deed2f63p-7},
    {4294967301LL, 0x1.f440000000000p+9, -0x1.f410000000000p+10, 0x1.dcc0000000000p+0},
    {4294967301LL, 0x1.8000000000000p+1, 0x1.6666666666666p-1, -0x1.f2e48e8a71de8p-1},
    {4294967301LL, 0x1.999999999999ap-4, 0x1.0000000000000p+2, 0x1.ab9f559b3d07dp-4},
    {4294967301LL, -0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, -0x1.ad7f29c00017ap-23},
    {4294967301LL, 0x1.d99999999999ap-2, -0x1.8666666666667p-1, -0x1.fda85c0c4adb7p-1},
    {-1LL, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0},
    {-1LL, 0x1.0000000000000p-1, 0x1.0000000000000p-1, 0x1.a000000000000p+0},
    {-1LL, -0x1.0000000000000p-1, 0x1.0000000000000p-2, -0x1.d880000000000p-1},
    {-1LL, 0x1.4000000000000p+0, -0x1.e000000000000p+1, -0x1.1f10000000000p-1},
    {-1LL, 0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 0x1.0ea35c0161087p+0},
    {-1LL, -0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, -0x1.1756346bd5446p-1},
    {-1LL, 0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, -0x1.26396deed2f63p-7},
    {-1LL, 0x1.f440000000000p+9, -0x1.f410000000000p+10, 0x1.b600000000000p+0},
    {-1LL, 0x1.8000000000000p+1, 0x1.6666666666666p-1, 0x1.9e98dcdb37c9ap-1},
    {-1LL, 0x1.999999999999ap-4, 0x1.0000000000000p+2, 0x1.ab9f559b3d07dp-4},
    {-1LL, -0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, -0x1.ad7f29c000000p-23},
    {-1LL, 0x1.d99999999999ap-2, -0x1.8666666666667p-1, 0x1.a8c3765b2b6d8p-1},
    {-1337LL, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0},
    {-1337LL, 0x1.0000000000000p-1, 0x1.0000000000000p-1, -0x1.8000000000000p+0},
    {-1337LL, -0x1.0000000000000p-1, 0x1.0000000000000p-2, 0x1.ea00000000000p-1},
    {-1337LL, 0x1.4000000000000p+0, -0x1.e000000000000p+1, -0x1.1f10000000000p-1},
    {-1337LL, 0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 0x1.1c8598ceb1685p+0},
    {-1337LL, -0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, -0x1.297d25b2ae38ap-1},
    {-1337LL, 0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, 0x1.26396deed2f63p-7},
    {-1337LL, 0x1.f440000000000p+9, -0x1.f410000000000p+10, 0x1.fe80000000000p+0},
    {-1337LL, 0x1.8000000000000p+1, 0x1.6666666666666p-1, 0x1.f2e48e8a71de8p-1},
    {-1337LL, 0x1.999999999999ap-4, 0x1.0000000000000p+2, -0x1.8b2e9ccb7d418p-4},
    {-1337LL, -0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 0x1.ad7f29c000000p-23},
    {-1337LL, 0x1.d99999999999ap-2, -0x1.8666666666667p-1, 0x1.96cff968ecc4fp-1},
    {NOISE_INT64_LOWEST, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0},
    {NOISE_INT64_LOWEST, 0x1.0000000000000p-1, 0x1.0000000000000p-1, -0x1.a000000000000p+0},
    {NOISE_INT64_LOWEST, -0x1.0000000000000p-1, 0x1.0000000000000p-2, 0x1.c700000000000p-1},
    {NOISE_INT64_LOWEST, 0x1.4000000000000p+0, -0x1.e000000000000p+1, -0x1.1f10000000000p-1},
    {NOISE_INT64_LOWEST, 0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 0x1.e49fc7291f43ep-1},
    {NOISE_INT64_LOWEST, -0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, -0x1.2817f1bccf926p-1},
    {NOISE_INT64_LOWEST, 0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, 0x1.263983307b505p-7},
    {NOISE_INT64_LOWEST, 0x1.f440000000000p+9, -0x1.f410000000000p+10, 0x1.f100000000000p+0},
    {NOISE_INT64_LOWEST, 0x1.8000000000000p+1, 0x1.6666666666666p-1, -0x1.9e98dcdb37c9ap-1},
    {NOISE_INT64_LOWEST, 0x1.999999999999ap-4, 0x1.0000000000000p+2, 0x1.ab9f559b3d07dp-4},
    {NOISE_INT64_LOWEST, -0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 0x1.ad7f29c000000p-23},
    {NOISE_INT64_LOWEST, 0x1.d99999999999ap-2, -0x1.8666666666667p-1, -0x1.b6cc1dc542acfp-1},
};

// One fractal sample: a point, the octave count, lacunarity, gain and the bit-exact expected
// value.
struct FractalCase {
    double x;
    double y;
    int octaves;
    double lacunarity;
    double gain;
    double expected;
};

// All cases use seed 1337: the twelve SAMPLE_CASES points with 1, 3 and 4 octaves at lacunarity 2
// and gain 0.5, and with 5 octaves at another lacunarity and gain. The 1-octave values equal the
// seed-1337 sample values. At (0.5, 0.5) the 3-octave value -0x1.b6db6db6db6dbp-1 matches -1.5 /
// 1.75: later octaves fall on lattice points (1, 1) and (2, 2), where noise is zero, leaving the
// first octave's -1.5 over the amplitude sum 1 + 0.5 + 0.25. With 4 octaves the value is -1.5 /
// 1.875 = -0.8.
const std::vector<FractalCase> FRACTAL_1337_CASES{
    {0x0.0p+0, 0x0.0p+0, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x0.0p+0},
    {0x0.0p+0, 0x0.0p+0, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x0.0p+0},
    {0x0.0p+0, 0x0.0p+0, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x0.0p+0},
    {0x0.0p+0, 0x0.0p+0, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, 0x0.0p+0},
    {0x1.0000000000000p-1, 0x1.0000000000000p-1, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.8000000000000p+0},
    {0x1.0000000000000p-1, 0x1.0000000000000p-1, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.b6db6db6db6dbp-1},
    {0x1.0000000000000p-1, 0x1.0000000000000p-1, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.999999999999ap-1},
    {0x1.0000000000000p-1, 0x1.0000000000000p-1, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, -0x1.035419e6a20dap+0},
    {-0x1.0000000000000p-1, 0x1.0000000000000p-2, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.0e00000000000p+0},
    {-0x1.0000000000000p-1, 0x1.0000000000000p-2, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.7db6db6db6db7p-1},
    {-0x1.0000000000000p-1, 0x1.0000000000000p-2, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.6444444444444p-1},
    {-0x1.0000000000000p-1, 0x1.0000000000000p-2, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, -0x1.64f1291628c17p-1},
    {0x1.4000000000000p+0, -0x1.e000000000000p+1, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.3c98000000000p-1},
    {0x1.4000000000000p+0, -0x1.e000000000000p+1, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.9056db6db6db7p-1},
    {0x1.4000000000000p+0, -0x1.e000000000000p+1, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.75a6666666666p-1},
    {0x1.4000000000000p+0, -0x1.e000000000000p+1, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, -0x1.b6cb1f2e29700p-1},
    {0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.03ec5f6566b04p+0},
    {0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.07d02060004abp+0},
    {0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.c411a448767e7p-1},
    {0x1.8b0f27bb2fec5p+3, 0x1.3b9ad42c3c9efp+6, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, 0x1.3f52246df2355p-1},
    {-0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1,
     -0x1.a9b4a1f27b0dap-1},
    {-0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1,
     -0x1.aaafcd8567076p-2},
    {-0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1,
     -0x1.a914cd8cc6a4ep-2},
    {-0x1.edd2f1a9fbe77p+6, -0x1.0624dd2f1a9fcp-10, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2,
     -0x1.00dd6da21117ap-2},
    {0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.26396deecb0a3p-7},
    {0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.f6d108f648080p-7},
    {0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.37d4c539e23e2p-6},
    {0x1.ffff7ced91687p+7, 0x1.00004189374bcp+8, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, -0x1.fe02cd78957bep-3},
    {0x1.f440000000000p+9, -0x1.f410000000000p+10, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1,
     -0x1.fe80000000000p+0},
    {0x1.f440000000000p+9, -0x1.f410000000000p+10, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1,
     -0x1.4849249249249p+0},
    {0x1.f440000000000p+9, -0x1.f410000000000p+10, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1,
     -0x1.3266666666666p+0},
    {0x1.f440000000000p+9, -0x1.f410000000000p+10, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2,
     -0x1.22e6171497bf2p+0},
    {0x1.8000000000000p+1, 0x1.6666666666666p-1, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.9e98dcdb37c9ap-1},
    {0x1.8000000000000p+1, 0x1.6666666666666p-1, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.b81efd39f6d95p-2},
    {0x1.8000000000000p+1, 0x1.6666666666666p-1, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.6db0dd82fd760p-2},
    {0x1.8000000000000p+1, 0x1.6666666666666p-1, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, -0x1.23e4c5111e055p+0},
    {0x1.999999999999ap-4, 0x1.0000000000000p+2, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.ab9f559b3d07dp-4},
    {0x1.999999999999ap-4, 0x1.0000000000000p+2, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.a6b50b0f27bb3p-3},
    {0x1.999999999999ap-4, 0x1.0000000000000p+2, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.00122ce198c52p-2},
    {0x1.999999999999ap-4, 0x1.0000000000000p+2, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, 0x1.377e25965296bp-2},
    {-0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.ad7f29c00017ap-23},
    {-0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.eada78db6dd1ep-24},
    {-0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, 0x1.9333333333333p-68},
    {-0x1.ffffff94a0359p+2, 0x1.4000006b5fca7p+2, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, -0x1.adba4974a3d07p-2},
    {0x1.d99999999999ap-2, -0x1.8666666666667p-1, 1, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.fda85c0c4adb7p-1},
    {0x1.d99999999999ap-2, -0x1.8666666666667p-1, 3, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.e7ba3697fd8c9p-1},
    {0x1.d99999999999ap-2, -0x1.8666666666667p-1, 4, 0x1.0000000000000p+1, 0x1.0000000000000p-1, -0x1.f3cb4fe31426ap-1},
    {0x1.d99999999999ap-2, -0x1.8666666666667p-1, 5, 0x1.e666666666666p+0, 0x1.e147ae147ae14p-2, -0x1.ec25618380c78p-1},
};

// Each case pairs a seed with the first 16 entries its permutation table must start with.
TEST(PerlinNoise2DTest, PermutationOfKnownSeeds) {
    struct Case {
        std::int64_t seed;
        std::vector<std::int32_t> head;
    };
    const std::vector<Case> cases{
        {1337, {40, 179, 190, 91, 71, 33, 69, 196, 52, 66, 148, 243, 17, 250, 140, 19}},
        {0, {89, 91, 245, 54, 202, 148, 229, 68, 83, 241, 0, 36, 152, 74, 155, 93}},
        {2044, {146, 239, 53, 66, 228, 74, 229, 30, 36, 227, 218, 22, 196, 181, 193, 108}},
        {4294967301, {103, 36, 141, 65, 132, 6, 112, 129, 139, 248, 25, 29, 177, 146, 38, 217}},
        {-1, {226, 254, 16, 110, 181, 133, 71, 231, 83, 201, 92, 77, 91, 218, 241, 190}},
        {-1337, {24, 240, 147, 102, 63, 101, 254, 118, 155, 58, 124, 90, 25, 246, 215, 182}},
        {NOISE_INT64_LOWEST, {150, 58, 74, 9, 112, 94, 52, 56, 19, 251, 16, 34, 102, 104, 133, 3}},
    };
    for (const Case& c : cases) {
        const PerlinNoise2D noise(c.seed);
        const auto& table = noise.permutation();
        // std::equal reads only head.size() entries of the table, so only the head is pinned
        // exactly.
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), table.begin())) << c.seed;
        // Sorted, the first 256 entries must be exactly 0..255, which makes them a permutation.
        std::vector<std::int32_t> sorted(table.begin(), table.begin() + 256);
        std::sort(sorted.begin(), sorted.end());
        for (std::int32_t k = 0; k < 256; ++k) {
            ASSERT_EQ(sorted[static_cast<std::size_t>(k)], k) << c.seed;
            // The second half repeats the first, so an index such as p[0] + row + 1 in the
            // lattice-line test, at most 511, stays inside the table.
            ASSERT_EQ(table[static_cast<std::size_t>(k)], table[static_cast<std::size_t>(k) + 256]) << c.seed;
        }
    }
}

TEST(PerlinNoise2DTest, NegativeSeedIsItsTwosComplementAndOffsetsStayExact) {
    // Seed 2^64 - 1337 as an unbounded integer is -1337 here, and the largest world seed plus
    // an offset wraps to a negative value that still means the exact sum.
    EXPECT_EQ(PerlinNoise2D(-1337).permutation(), PerlinNoise2D(offset_seed(-1338, 1)).permutation());
    // Seeds of opposite sign give different tables, so the sign takes part in seeding.
    EXPECT_NE(PerlinNoise2D(-1).permutation(), PerlinNoise2D(1).permutation());
    EXPECT_EQ(offset_seed(std::numeric_limits<std::int64_t>::max(), 1), NOISE_INT64_LOWEST);
    // Noise objects compare equal for equal seeds and unequal for neighbouring seeds.
    EXPECT_EQ(PerlinNoise2D(1337), PerlinNoise2D(1337));
    EXPECT_NE(PerlinNoise2D(1337), PerlinNoise2D(1338));
}

// Every SAMPLE_CASES entry is checked bit for bit, and the failure message names the seed and the
// point.
TEST(PerlinNoise2DTest, SampleMatchesReference) {
    for (const SampleCase& c : SAMPLE_CASES) {
        const PerlinNoise2D noise(c.seed);
        EXPECT_TRUE(same_bits(noise.sample(c.x, c.y), c.expected)) << c.seed << " " << c.x << " " << c.y;
    }
}

// One seed-1337 object serves all fractal cases, so each expected value depends only on the point
// and the octave parameters.
TEST(PerlinNoise2DTest, FractalSampleMatchesReference) {
    const PerlinNoise2D noise(1337);
    for (const FractalCase& c : FRACTAL_1337_CASES) {
        // The failure message names the point and octave count; lacunarity and gain are left out.
        EXPECT_TRUE(same_bits(noise.fractal_sample(c.x, c.y, c.octaves, c.lacunarity, c.gain), c.expected))
            << c.x << " " << c.y << " " << c.octaves;
    }
}

TEST(PerlinNoise2DTest, ZeroOnLatticeAndCellBelowForNegativeCoordinates) {
    const PerlinNoise2D noise(1337);
    // x runs -300, -263, ..., 292 in steps of 37, all exact in double, crossing several 256-cell
    // periods.
    for (double x = -300.0; x <= 300.0; x += 37.0) {
        for (double y = -5.0; y <= 5.0; y += 1.0) {
            EXPECT_EQ(noise.sample(x, y), 0.0) << x << " " << y;
        }
    }
    // floor(-0.5) = -1 indexes entry 255: the lattice repeats every 256 cells.
    EXPECT_TRUE(same_bits(noise.sample(-0.5, 0.25), noise.sample(255.5, 0.25)));
    // Both coordinates shift by 256 here: -0.75 lies in cell -1, which maps to the same entry as
    // cell 255 for 255.25.
    EXPECT_TRUE(same_bits(noise.sample(-0.5, -0.75), noise.sample(255.5, 255.25)));
}

// Worked by hand from the permutation table alone, so a smoother fade or a richer gradient set
// changed in both the code and the reference script still fails here. The fade is t^3 (6t - 5):
// fade(5/6) = 0 and fade(0.5) = -0.25 (the quintic would give about 0.96 and 0.5), and every
// gradient is x + y when bit 0 of the hash is clear, else -(x + y).
TEST(PerlinNoise2DTest, CubicFadeAndDiagonalGradientsOnLatticeLines) {
    for (const std::int64_t seed : {std::int64_t{1337}, std::int64_t{0}}) {
        const PerlinNoise2D noise(seed);
        const auto& p = noise.permutation();
        // Maps a corner hash to its gradient's sign: +1 for an even hash, -1 for an odd one.
        const auto sign = [](std::int32_t hash) { return (hash & 1) == 0 ? 1.0 : -1.0; };
        // m covers 512 whole y lines, negative ones included; m & 255 turns each into its lattice
        // row, for example -1 into 255.
        for (std::int32_t m = -256; m < 256; ++m) {
            const std::int32_t row = m & 255;
            const double line = static_cast<double>(m);
            // Corner hashes as the test derives them: x cell 0 contributes p[0] and x cell 1
            // contributes p[1], plus the y row; ab takes the next row up.
            const double aa = sign(p[static_cast<std::size_t>(p[0] + row)]);
            const double ab = sign(p[static_cast<std::size_t>(p[0] + row + 1)]);
            const double ba = sign(p[static_cast<std::size_t>(p[1] + row)]);
            // At x = 5/6 on a whole y the fades are 0, so only the gradient of corner aa remains.
            EXPECT_EQ(noise.sample(5.0 / 6.0, line), aa * (5.0 / 6.0)) << seed << " " << m;
            // Halfway along x: aa * 0.5 blended towards ba * -0.5 by -0.25, that is
            // 1.25 * (aa * 0.5) - 0.25 * (ba * -0.5); likewise along y towards ab.
            EXPECT_EQ(noise.sample(0.5, line), 0.625 * aa + 0.125 * ba) << seed << " " << m;
            // Along y the corner offsets are (0, 0.5) for aa and (0, -0.5) for ab, so the blend is
            // 0.5 aa + 0.125 aa + 0.125 ab.
            EXPECT_EQ(noise.sample(0.0, line + 0.5), 0.625 * aa + 0.125 * ab) << seed << " " << m;
        }
    }
}

// Checks the grid, span and broadcast overloads against per-point scalar calls, bit for bit.
TEST(PerlinNoise2DTest, GridFormsEqualScalarForm) {
    const PerlinNoise2D noise(2044);
    ChunkNoiseGrid xs{};
    ChunkNoiseGrid zs{};
    std::vector<double> column;
    std::vector<double> row;
    // 16 x values from -0.3 and 16 z values from 0.4625, each step 0.0125; each value is computed
    // as an integer times 0.0125, so the scalar calls below see identical doubles.
    for (std::size_t i = 0; i < 16; ++i) {
        column.push_back((-24.0 + static_cast<double>(i)) * 0.0125);
        row.push_back((37.0 + static_cast<double>(i)) * 0.0125);
    }
    // Row-major layout: entry i * 16 + j pairs x = column[i] with z = row[j], the same layout as
    // the 16×16 broadcast result.
    for (std::size_t i = 0; i < 16; ++i) {
        for (std::size_t j = 0; j < 16; ++j) {
            xs[i * 16 + j] = column[i];
            zs[i * 16 + j] = row[j];
        }
    }
    // Grid form of the plain sample over all 256 points.
    const ChunkNoiseGrid one = noise.sample(xs, zs);
    // With no octave arguments, the grid form must equal the scalar fractal_sample called with its
    // defaults.
    const ChunkNoiseGrid four = noise.fractal_sample(xs, zs);
    const ChunkNoiseGrid custom = noise.fractal_sample(xs, zs, 3, 1.9, 0.47);
    std::vector<double> spans(256);
    // Span form: writes the 256 results into a caller-provided vector of matching size.
    noise.sample(xs, zs, spans);
    // A 16×1 column and a 1×16 row broadcast to a 16×16 array.
    const NoiseArray broadcast = noise.fractal_sample(NoiseArray::column(column), NoiseArray::row(row));
    ASSERT_EQ(broadcast.rows(), 16U);
    ASSERT_EQ(broadcast.cols(), 16U);
    for (std::size_t i = 0; i < 16; ++i) {
        for (std::size_t j = 0; j < 16; ++j) {
            const std::size_t k = i * 16 + j;
            EXPECT_TRUE(same_bits(one[k], noise.sample(column[i], row[j])));
            EXPECT_TRUE(same_bits(spans[k], one[k]));
            EXPECT_TRUE(same_bits(four[k], noise.fractal_sample(column[i], row[j])));
            EXPECT_TRUE(same_bits(broadcast.at(i, j), four[k]));
            EXPECT_TRUE(same_bits(custom[k], noise.fractal_sample(column[i], row[j], 3, 1.9, 0.47)));
        }
    }
    // values() must come out in the same row-major order as the grid.
    EXPECT_EQ(noise.sample(NoiseArray::column(column), NoiseArray::row(row)).values(),
              std::vector<double>(one.begin(), one.end()));
}

TEST(PerlinNoise2DTest, OneOctaveIsSampleAndShapesAreChecked) {
    const PerlinNoise2D noise(0);
    // One octave must equal the plain sample bit for bit at a point off the lattice.
    EXPECT_TRUE(same_bits(noise.fractal_sample(12.3456, -7.5, 1), noise.sample(12.3456, -7.5)));
    const std::vector<double> three{0.1, 0.2, 0.3};
    const std::vector<double> two{0.1, 0.2};
    // Shapes 1×3 and 1×2 cannot broadcast and throw, while a 1×1 array broadcasts against the 1×3
    // row.
    EXPECT_THROW(noise.fractal_sample(NoiseArray::row(three), NoiseArray::row(two)), ArgumentError);
    EXPECT_NO_THROW(noise.fractal_sample(NoiseArray::row(three), NoiseArray(1, 1, {0.5})));
    std::vector<double> out(3);
    // The span form throws when its x and y spans differ in length.
    EXPECT_THROW(noise.sample(three, two, out), ArgumentError);
    // Zero octaves is rejected rather than returning a value.
    EXPECT_THROW(noise.fractal_sample(0.5, 0.5, 0), ArgumentError);
    // A NoiseArray needs exactly rows * cols values, so one value for a 2×2 array throws.
    EXPECT_THROW(NoiseArray(2, 2, {1.0}), ArgumentError);
}

}  // namespace
}  // namespace voxmire
