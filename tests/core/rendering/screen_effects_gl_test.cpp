// The crosshair, rendered by a probe over a gradient into the output image of an even and an odd
// target size. The reference is the pixel rule of the text evaluated on the CPU; the pictures
// are saved under pictures/ beside the test executable.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"
#include "support/ui_drawing.hpp"

namespace voxmire {
namespace {

struct Rendered {
    int width;
    int height;
    std::vector<float> rgba;

    std::array<float, 3> at(int x, int y) const {
        const auto i = static_cast<std::size_t>((y * width + x) * 4);
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

Rendered render_crosshair(testing::ShaderProbe& probe, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, width, height);
    glBindImageTexture(0, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
    probe.program().run(static_cast<std::uint32_t>((width + 15) / 16), static_cast<std::uint32_t>((height + 15) / 16));
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    Rendered rendered{width, height, {}};
    rendered.rgba = testing::read_texture_texels<float>(GL_TEXTURE_2D, texture, GL_RGBA, GL_FLOAT,
                                                        static_cast<std::size_t>(width * height * 4));
    glDeleteTextures(1, &texture);
    return rendered;
}

// Row 0 of the target is the bottom of the picture.
std::filesystem::path save(const Rendered& rendered, const std::string& name) {
    ui::Surface surface(rendered.width, rendered.height);
    auto byte = [](float value) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
    };
    for (int y = 0; y < rendered.height; ++y) {
        for (int x = 0; x < rendered.width; ++x) {
            const auto c = rendered.at(x, y);
            surface.set_pixel(x, rendered.height - 1 - y, ui::Color{byte(c[0]), byte(c[1]), byte(c[2]), 255});
        }
    }
    return testing::save_picture(surface, name);
}

// The text's rule: distances from the integer pixel coordinates to size / 2.
bool screen_effects_on_crosshair(int x, int y, int width, int height) {
    const double dx = std::abs(x - width / 2.0);
    const double dy = std::abs(y - height / 2.0);
    return (dx < 1.5 && dy < 10.0) || (dy < 1.5 && dx < 10.0);
}

TEST(ScreenEffectsGlTest, CrosshairBarsAreThreeBy19OnEvenAndTwoBy20OnOddSizes) {
    const testing::HiddenGlContext context;
    testing::ShaderProbe probe("crosshair_probe.comp");
    struct Row {
        int width;
        int height;
        int vertical_bar_width;   // columns of the vertical bar
        int horizontal_bar_rows;  // rows of the horizontal bar
        int vertical_length;      // rows the vertical bar spans
        int horizontal_length;    // columns the horizontal bar spans
    };
    for (const Row& row : {Row{64, 48, 3, 3, 19, 19}, Row{65, 47, 2, 2, 20, 20}}) {
        const Rendered rendered = render_crosshair(probe, row.width, row.height);
        const auto path = save(rendered, "crosshair_" + std::to_string(row.width) + "x" + std::to_string(row.height));
        SCOPED_TRACE(path.string());
        std::vector<int> changed_columns(static_cast<std::size_t>(row.width), 0);
        std::vector<int> changed_rows(static_cast<std::size_t>(row.height), 0);
        int changed = 0;
        for (int y = 0; y < row.height; ++y) {
            for (int x = 0; x < row.width; ++x) {
                const std::array<float, 3> background{static_cast<float>(x) / static_cast<float>(row.width),
                                                      static_cast<float>(y) / static_cast<float>(row.height), 0.5F};
                const bool marked = screen_effects_on_crosshair(x, y, row.width, row.height);
                const auto actual = rendered.at(x, y);
                for (int k = 0; k < 3; ++k) {
                    const float red = k == 0 ? 1.0F : 0.0F;
                    const float expected = marked ? background[k] + (red - background[k]) * 0.6F : background[k];
                    ASSERT_NEAR(actual[k], expected, 1e-6F) << "pixel " << x << ", " << y;
                }
                if (std::abs(actual[0] - background[0]) > 1e-3F) {
                    ++changed;
                    ++changed_columns[static_cast<std::size_t>(x)];
                    ++changed_rows[static_cast<std::size_t>(y)];
                }
            }
        }
        // Bars: the vertical one has `vertical_length` changed pixels in each of its columns,
        // the horizontal one `horizontal_length` in each of its rows; they share a centre block.
        EXPECT_EQ(std::count(changed_columns.begin(), changed_columns.end(), row.vertical_length),
                  row.vertical_bar_width);
        EXPECT_EQ(std::count(changed_rows.begin(), changed_rows.end(), row.horizontal_length), row.horizontal_bar_rows);
        EXPECT_EQ(changed, row.vertical_bar_width * row.vertical_length +
                               row.horizontal_bar_rows * row.horizontal_length -
                               row.vertical_bar_width * row.horizontal_bar_rows);
    }
}

}  // namespace
}  // namespace voxmire
