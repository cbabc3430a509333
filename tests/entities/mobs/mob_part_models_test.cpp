/*
 * Exercises the part models that draw chickens and pigs as OrientedBox records. Each layout has
 * one shared template table holding FLOAT_COUNT floats per part. A model copies that template into
 * its own instance table and binds one box to each consecutive row, so writing through a box
 * changes the table. Fixed steps advance the gait by distance travelled, the facing by step
 * direction, and a blink timer; sync_visuals then writes the interpolated pose into the rows, and
 * sync_damage_flash recolours the parts or restores them.
 */
#include "entities/mobs/mob_part_models.hpp"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "utils/math_utils.hpp"

namespace voxmire {
namespace {

// One expected part: its centre, half sizes and colour.
struct TemplateRow {
    Vec3f origin;
    Vec3f half;
    Vec3f color;
};

// Builds the full expected row for each part and compares it float for float. The row holds the
// origin with half x, three unit axes paired with half y, half z and 0, then the colour, then a
// trailing 0,1,0,0.
void expect_template(const MobPartModelLayout& layout, const std::vector<TemplateRow>& rows) {
    const auto table = mob_part_template(layout);
    ASSERT_EQ(table->size(), rows.size() * OrientedBox::FLOAT_COUNT);
    // A second call returns the very same pointer, so each layout's template is built only once.
    EXPECT_EQ(mob_part_template(layout), table) << "one template per kind";
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(layout.parts[index].name);
        const float* row = table->data() + index * OrientedBox::FLOAT_COUNT;
        const std::vector<float> expected{
            rows[index].origin[0], rows[index].origin[1], rows[index].origin[2], rows[index].half[0],
            1.0f, 0.0f, -0.0f, rows[index].half[1],
            0.0f, 1.0f, 0.0f, rows[index].half[2],
            0.0f, 0.0f, 1.0f, 0.0f,
            rows[index].color[0], rows[index].color[1], rows[index].color[2], 0.0f,
            0.0f, 1.0f, 0.0f, 0.0f};
        EXPECT_EQ(std::vector<float>(row, row + OrientedBox::FLOAT_COUNT), expected);
        // EXPECT_EQ treats -0 and 0 as equal, so the sign of axis x's z component is checked on
        // its own.
        EXPECT_TRUE(std::signbit(row[6])) << "axis x is written (1, 0, -0)";
    }
}

TEST(MobPartModelTest, TemplatesHoldEveryPartRow) {
    // Expected chicken rows in layout order. The eyes and irises come in mirrored pairs differing
    // only in x.
    const Vec3f body = CHICKEN_BODY_COLOR, beak = CHICKEN_BEAK_COLOR, comb = CHICKEN_COMB_COLOR;
    expect_template(chicken_part_model_layout(),
                    {{{0.0f, -0.02f, -0.07f}, {0.23f, 0.21f, 0.29f}, body},
                     {{0.0f, 0.27f, 0.22f}, {0.17f, 0.17f, 0.17f}, body},
                     {{0.0f, 0.25f, 0.435f}, {0.1f, 0.055f, 0.105f}, beak},
                     {{0.105f, 0.315f, 0.38f}, {0.035f, 0.035f, 0.035f}, CHICKEN_EYE_COLOR},
                     {{-0.105f, 0.315f, 0.38f}, {0.035f, 0.035f, 0.035f}, CHICKEN_EYE_COLOR},
                     {{0.105f, 0.315f, 0.42f}, {0.019f, 0.019f, 0.019f}, CHICKEN_IRIS_COLOR},
                     {{-0.105f, 0.315f, 0.42f}, {0.019f, 0.019f, 0.019f}, CHICKEN_IRIS_COLOR},
                     {{0.0f, 0.49f, 0.2f}, {0.055f, 0.07f, 0.09f}, comb},
                     {{0.0f, 0.15f, 0.37f}, {0.05f, 0.07f, 0.04f}, comb},
                     {{0.115f, -0.37f, -0.05f}, {0.035f, 0.17f, 0.035f}, beak},
                     {{-0.115f, -0.37f, -0.05f}, {0.035f, 0.17f, 0.035f}, beak},
                     {{0.115f, -0.565f, 0.02f}, {0.085f, 0.025f, 0.13f}, beak},
                     {{-0.115f, -0.565f, 0.02f}, {0.085f, 0.025f, 0.13f}, beak},
                     {{0.0f, 0.08f, -0.4f}, {0.12f, 0.1f, 0.1f}, body},
                     {{0.0f, 0.21f, -0.5f}, {0.055f, 0.15f, 0.13f}, body}});
    // The pig layout has 25 parts: body, head, ears, snout, nose, nostrils, eyes, irises, four
    // legs and a tail.
    const Vec3f pig = PIG_BODY_COLOR;
    expect_template(pig_part_model_layout(),
                    {{{0.0f, 0.1f, -0.265f}, {0.38f, 0.29f, 0.55f}, pig},
                     {{0.0f, 0.18f, 0.3f}, {0.31f, 0.31f, 0.25f}, pig},
                     {{0.0f, 0.17f, 0.52f}, {0.23f, 0.23f, 0.25f}, pig},
                     {{0.34f, 0.49f, 0.3f}, {0.115f, 0.14f, 0.075f}, pig},
                     {{0.47f, 0.455f, 0.32f}, {0.075f, 0.1f, 0.065f}, pig},
                     {{0.56f, 0.42f, 0.34f}, {0.035f, 0.055f, 0.05f}, pig},
                     {{-0.34f, 0.49f, 0.3f}, {0.115f, 0.14f, 0.075f}, pig},
                     {{-0.47f, 0.455f, 0.32f}, {0.075f, 0.1f, 0.065f}, pig},
                     {{-0.56f, 0.42f, 0.34f}, {0.035f, 0.055f, 0.05f}, pig},
                     {{0.0f, 0.1f, 0.79f}, {0.18f, 0.105f, 0.14f}, PIG_SNOUT_COLOR},
                     {{0.0f, 0.1f, 0.91f}, {0.22f, 0.13f, 0.05f}, PIG_NOSE_COLOR},
                     {{0.1f, 0.1f, 0.967f}, {0.04f, 0.035f, 0.012f}, PIG_NOSTRIL_COLOR},
                     {{-0.1f, 0.1f, 0.967f}, {0.04f, 0.035f, 0.012f}, PIG_NOSTRIL_COLOR},
                     {{0.15f, 0.34f, 0.76f}, {0.045f, 0.045f, 0.045f}, PIG_EYE_COLOR},
                     {{-0.15f, 0.34f, 0.76f}, {0.045f, 0.045f, 0.045f}, PIG_EYE_COLOR},
                     {{0.15f, 0.34f, 0.81f}, {0.025f, 0.025f, 0.025f}, PIG_IRIS_COLOR},
                     {{-0.15f, 0.34f, 0.81f}, {0.025f, 0.025f, 0.025f}, PIG_IRIS_COLOR},
                     {{0.25f, -0.3f, 0.125f}, {0.11f, 0.25f, 0.11f}, pig},
                     {{-0.25f, -0.3f, 0.125f}, {0.11f, 0.25f, 0.11f}, pig},
                     {{0.25f, -0.3f, -0.595f}, {0.11f, 0.25f, 0.11f}, pig},
                     {{-0.25f, -0.3f, -0.595f}, {0.11f, 0.25f, 0.11f}, pig},
                     {{0.0f, 0.13f, -0.86f}, {0.05f, 0.05f, 0.1f}, pig},
                     {{0.0f, 0.25f, -0.94f}, {0.05f, 0.11f, 0.05f}, pig},
                     {{0.0f, 0.36f, -0.895f}, {0.05f, 0.05f, 0.045f}, pig},
                     {{0.0f, 0.315f, -0.85f}, {0.05f, 0.055f, 0.045f}, pig}});
}

TEST(MobPartModelTest, BoxesAreBoundToConsecutiveRowsOfTheInstanceTable) {
    const Vec3f origin{10.3f, 64.55f, -7.1f};
    ChickenVisuals model(origin);
    const auto table = model.packed_records();
    ASSERT_EQ(model.oriented_boxes().size(), static_cast<std::size_t>(CHICKEN_PART_COUNT));
    for (std::size_t index = 0; index < model.oriented_boxes().size(); ++index) {
        // Each box's data pointer is the start of its own row, with rows in part order.
        EXPECT_EQ(model.oriented_boxes()[index]->get_data().data(), table.data() + index * OrientedBox::FLOAT_COUNT);
    }
    // The instance table is separate from the template, so changing one model does not change the
    // shared rows.
    EXPECT_NE(table.data(), mob_part_template(chicken_part_model_layout())->data());
    const Vec3f& local = chicken_part_model_layout().parts[CHICKEN_HEAD].local_origin;
    // A part's world origin is its local origin plus the model origin, added in double and then
    // rounded to float.
    EXPECT_EQ(model.part(CHICKEN_HEAD).origin()[1],
              static_cast<float>(static_cast<double>(local[1]) + static_cast<double>(origin[1])));

    // Syncing at the starting origin with no steps taken must leave every byte unchanged. memcmp
    // also catches a flipped sign of zero.
    const std::vector<float> before(table.begin(), table.end());
    model.sync_visuals(origin, 1.0);
    EXPECT_EQ(std::memcmp(before.data(), table.data(), before.size() * sizeof(float)), 0);
    model.part(CHICKEN_TAIL).set_color({0.1f, 0.2f, 0.3f});
    // Float 16 of a row is the red channel.
    EXPECT_EQ(table[CHICKEN_TAIL * OrientedBox::FLOAT_COUNT + 16], 0.1f) << "a write lands in the table";
}

TEST(MobPartModelTest, GaitAdvancesWithDistanceAndFacesTheStep) {
    struct Case {
        const MobPartModelLayout* layout;
        double expected_gait;
    };
    // Both kinds travel 0.8 units along +x in 8 steps. The gait phase grows with distance at a
    // rate set per kind: 2π for the chicken and 4π/3 for the pig over that distance.
    for (const Case& c : {Case{&chicken_part_model_layout(), 2.0 * std::numbers::pi},
                          Case{&pig_part_model_layout(), 4.0 * std::numbers::pi / 3.0}}) {
        MobPartModel model(*c.layout, {0.0f, 10.0f, 0.0f});
        const double step = 0.8 / 8.0;
        for (int index = 0; index < 8; ++index) {
            const float from = static_cast<float>(step * index);
            const float to = static_cast<float>(step * (index + 1));
            model._advance_fixed_step(1.0 / 60.0, {from, 10.0f, 0.0f}, {to, 10.0f, 0.0f});
        }
        EXPECT_NEAR(model.gait_phase(), c.expected_gait, 1e-5);
        EXPECT_EQ(model.facing(), (std::array<float, 2>{1.0f, 0.0f}));
        // A step with no x change and -0.3 in z turns the facing to (0, -1). After sync, each
        // part's axis z lies along the facing.
        model._advance_fixed_step(1.0 / 60.0, {0.8f, 10.0f, 0.0f}, {0.8f, 10.0f, -0.3f});
        EXPECT_EQ(model.facing(), (std::array<float, 2>{0.0f, -1.0f}));
        model.sync_visuals({0.8f, 10.0f, -0.3f}, 1.0);
        const OrientedBox& first = model.part(0);
        EXPECT_EQ(first.axis_z().values(), (Vec3f{0.0f, 0.0f, -1.0f}));
        EXPECT_EQ(first.axis_x().values(), (Vec3f{-1.0f, 0.0f, -0.0f}));
    }
}

// The tilt of a leg's y axis toward +z, measured from upright.
double swing_angle(const OrientedBox& leg) {
    // axis y = (fx sin, cos, fz sin); facing +z gives fz = 1.
    return std::atan2(leg.axis_y()[2], leg.axis_y()[1]);
}

TEST(MobPartModelTest, LegsSwingAboutTheirHipsAtQuarterGait) {
    ChickenVisuals chicken({0.0f, 10.0f, 0.0f});
    // 0.2 units is a quarter of the chicken's 0.8-unit cycle, giving a phase of π/2. That is the
    // peak of the swing, so the legs show the full ±25°.
    chicken._advance_fixed_step(1.0, {0.0f, 10.0f, 0.0f}, {0.0f, 10.0f, 0.2f});
    chicken.sync_visuals({0.0f, 10.0f, 0.2f}, 1.0);
    const double chicken_swing = 25.0 * std::numbers::pi / 180.0;
    EXPECT_NEAR(swing_angle(chicken.part(CHICKEN_LEFT_LEG)), chicken_swing, 1e-5);
    EXPECT_NEAR(swing_angle(chicken.part(CHICKEN_RIGHT_LEG)), -chicken_swing, 1e-5);
    for (const auto& [leg, foot] : {std::pair{CHICKEN_LEFT_LEG, CHICKEN_LEFT_FOOT},
                                    std::pair{CHICKEN_RIGHT_LEG, CHICKEN_RIGHT_FOOT}}) {
        const OrientedBox& leg_box = chicken.part(leg);
        const OrientedBox& foot_box = chicken.part(foot);
        // The hip is the top of the leg, found by going up half the leg height along its tilted y
        // axis. The leg sits 0.17 tall around local y -0.37, so the hip is 0.2 below the origin.
        const double h = leg_box.half_size()[1];
        const Vec3 hip{leg_box.origin()[0] + leg_box.axis_y()[0] * h, leg_box.origin()[1] + leg_box.axis_y()[1] * h,
                       leg_box.origin()[2] + leg_box.axis_y()[2] * h};
        EXPECT_NEAR(hip[1], 10.0 - 0.2, 1e-5) << "the hip stays put";
        const Vec3 offset{foot_box.origin()[0] - hip[0], foot_box.origin()[1] - hip[1], foot_box.origin()[2] - hip[2]};
        const auto along = [&](RecordVec3View<const float> axis) {
            return offset[0] * axis[0] + offset[1] * axis[1] + offset[2] * axis[2];
        };
        // The foot stays rigid on the leg. Measured along the leg's axes from the hip, it is
        // -0.365 in y (-0.565 less -0.2) and 0.07 in z (0.02 less -0.05).
        EXPECT_NEAR(along(leg_box.axis_y()), -0.365, 1e-5);
        EXPECT_NEAR(along(leg_box.axis_z()), 0.07, 1e-5);
        EXPECT_EQ(foot_box.axis_y().values(), leg_box.axis_y().values());
    }

    PigVisuals pig({0.0f, 10.0f, 0.0f});
    // The pig's 0.3 units is also a quarter of its cycle: (4π/3) / 0.8 × 0.3 = π/2. Diagonal legs
    // swing together at ±28°.
    pig._advance_fixed_step(1.0, {0.0f, 10.0f, 0.0f}, {0.0f, 10.0f, 0.3f});
    pig.sync_visuals({0.0f, 10.0f, 0.3f}, 1.0);
    const double pig_swing = 28.0 * std::numbers::pi / 180.0;
    EXPECT_NEAR(swing_angle(pig.part(PIG_FRONT_LEFT_LEG)), pig_swing, 1e-5);
    EXPECT_NEAR(swing_angle(pig.part(PIG_REAR_RIGHT_LEG)), pig_swing, 1e-5);
    EXPECT_NEAR(swing_angle(pig.part(PIG_FRONT_RIGHT_LEG)), -pig_swing, 1e-5);
    EXPECT_NEAR(swing_angle(pig.part(PIG_REAR_LEFT_LEG)), -pig_swing, 1e-5);
}

TEST(MobPartModelTest, BlinkFlattensTheEyesAndInterpolatesAcrossTheWrap) {
    ChickenVisuals chicken({0.0f, 0.0f, 0.0f});
    PigVisuals pig({0.0f, 0.0f, 0.0f});
    // 4.9 s into the blink cycle the eyes are flattened to 0.04 of their height. For the chicken
    // eye that is 0.035 × 0.04 = 0.0014, and for the pig eye 0.045 × 0.04 = 0.0018.
    chicken._advance_fixed_step(4.9, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    pig._advance_fixed_step(4.9, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    chicken.sync_visuals({0.0f, 0.0f, 0.0f}, 1.0);
    pig.sync_visuals({0.0f, 0.0f, 0.0f}, 1.0);
    EXPECT_FLOAT_EQ(chicken.part(CHICKEN_LEFT_EYE).half_size()[1], 0.0014f);
    EXPECT_FLOAT_EQ(chicken.part(CHICKEN_RIGHT_IRIS).half_size()[1], static_cast<float>(0.019 * 0.04));
    EXPECT_FLOAT_EQ(pig.part(PIG_RIGHT_EYE).half_size()[1], 0.0018f);
    EXPECT_EQ(chicken.part(CHICKEN_LEFT_EYE).half_size()[0], 0.035f) << "only the height blinks";

    ChickenVisuals wrapping({0.0f, 0.0f, 0.0f});
    // 4.99 + 0.017 = 5.007, which wraps to 0.007, so the cycle is 5 s long. Interpolating at 0.5
    // from 4.99 toward 5.007 unwrapped gives 4.9985, not a midpoint pulled back toward 0.
    wrapping._advance_fixed_step(4.99, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    wrapping._advance_fixed_step(0.017, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(wrapping.blink_time(), 0.007, 1e-9);
    EXPECT_NEAR(wrapping.interpolated_blink_time(0.5), 4.9985, 1e-9);
}

TEST(MobPartModelTest, FlashColoursEveryPartThenRestoresTheTable) {
    ChickenVisuals chicken({0.0f, 0.0f, 0.0f});
    // true paints every part with the given colour.
    chicken.sync_damage_flash({1.0f, 0.0f, 0.0f}, true);
    for (const auto& box : chicken.oriented_boxes()) {
        EXPECT_EQ(box->color().values(), (Vec3f{1.0f, 0.0f, 0.0f}));
    }
    // false restores each part's layout colour, so the eyes and beak get their own colours back
    // rather than the body colour passed in.
    chicken.sync_damage_flash(CHICKEN_BODY_COLOR, false);
    for (std::size_t index = 0; index < chicken.oriented_boxes().size(); ++index) {
        EXPECT_EQ(chicken.part(index).color().values(), chicken_part_model_layout().parts[index].color)
            << chicken_part_model_layout().parts[index].name;
    }
}

}  // namespace
}  // namespace voxmire
