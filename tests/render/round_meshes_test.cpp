// The round meshes' data and the choice of their level of detail, without a
// device: every vertex on its unit shape, every triangle facing out, and the
// coarsest level whose outline lies within half a pixel of the circle.
#include "render/round_meshes.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.141592653589793;

// How far inside a circle of r pixels the inscribed n-gon's edges come.
double OutlineError(double pixels, uint32_t segments)
{
    return pixels * (1.0 - std::cos(kPi / segments));
}

}  // namespace

TEST(RoundMeshes, VerticesLieOnTheUnitDomeAndCylinderAndTrianglesFaceOut)
{
    const RoundMeshData& data = RoundMeshes();
    for (size_t level = 0; level < std::size(kRoundMeshLevels); ++level) {
        const uint32_t n = kRoundMeshLevels[level];
        SCOPED_TRACE(testing::Message() << n << " segments");
        for (const bool dome : {true, false}) {
            const RoundMeshRange& range = dome ? data.dome[level] : data.cylinder[level];
            // The dome's rim and the cylinder's ends are regular n-gons.
            int onRim = 0;
            for (uint32_t i = 0; i < range.indexCount; i += 3) {
                Float3 corner[3];
                for (int c = 0; c < 3; ++c)
                    corner[c] = data.positions[range.baseVertex + data.indices[range.firstIndex + i + c]];
                for (const Float3& p : corner) {
                    if (dome) {
                        ASSERT_NEAR(std::sqrt(Dot(p, p)), 1.0, 1e-6);
                        ASSERT_GE(p.y, -1e-6f);
                    } else {
                        ASSERT_EQ(std::fabs(p.y), 1.0f);
                        const double across = std::hypot(p.x, p.z);
                        ASSERT_TRUE(across < 1e-6 || std::fabs(across - 1.0) < 1e-6) << across;
                    }
                }
                // Clockwise seen from outside, in these left-handed
                // coordinates: (b - a) x (c - a) points away from the middle.
                const Float3 normal = Cross(Sub(corner[1], corner[0]), Sub(corner[2], corner[0]));
                ASSERT_GT(Dot(normal, Add(Add(corner[0], corner[1]), corner[2])), 0.0f)
                    << "triangle " << i / 3;
                for (const Float3& p : corner)
                    onRim += dome && std::fabs(p.y) < 1e-6f;
            }
            if (dome) {
                EXPECT_GT(onRim, 0);
            }
        }
        EXPECT_EQ(data.cylinder[level].indexCount, 12 * n);
    }
    // The coarsest dome: the rim and a fan to the pole.
    EXPECT_EQ(data.dome[0].indexCount, 3 * kRoundMeshLevels[0]);
}

TEST(RoundMeshes, TheCoarsestLevelWithinHalfAPixelIsChosen)
{
    // A 0.25 m ball at a 1080-row back buffer's focal length (540 x 2.414
    // pixels at 1 m), from 40 m away to overfilling the screen (815 pixels'
    // radius; the finest level is within half a pixel up to 930).
    const float scale = 2.4142136f;
    for (float depth = 40.0f; depth > 0.4f; depth *= 0.9f) {
        const size_t level = RoundMeshLevel(0.25f, depth, scale, 1080);
        const double pixels = 0.25 * scale * 540.0 / depth;
        SCOPED_TRACE(testing::Message() << pixels << " pixels");
        EXPECT_LE(OutlineError(pixels, kRoundMeshLevels[level]), 0.5);
        if (level > 0) {
            EXPECT_GT(OutlineError(pixels, kRoundMeshLevels[level - 1]), 0.5);
        }
    }
    // At or behind the eye, and for values that are no distance: the finest.
    const size_t finest = std::size(kRoundMeshLevels) - 1;
    EXPECT_EQ(RoundMeshLevel(0.25f, 0.0f, scale, 1080), finest);
    EXPECT_EQ(RoundMeshLevel(0.25f, -3.0f, scale, 1080), finest);
    EXPECT_EQ(RoundMeshLevel(0.25f, std::nanf(""), scale, 1080), finest);
    // A speck: the coarsest.
    EXPECT_EQ(RoundMeshLevel(0.25f, 5000.0f, scale, 1080), 0u);
}
