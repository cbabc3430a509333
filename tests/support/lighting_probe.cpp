/*
 * Packs lighting cases into fixed blocks of probe slots, runs them all through the shader probe in
 * one batch and unpacks the answers; it also uploads point lights into a storage buffer. Each case
 * owns 15 consecutive slots. Slots 0 to 6 carry the inputs, 7 and 8 the two results, and 9 to 14
 * up to three recorded shadow queries as origin/direction pairs.
 */
#include "support/lighting_probe.hpp"

#include <algorithm>

namespace voxmire::testing {
namespace {

constexpr std::size_t SLOTS = 15;
constexpr int RECORDED_QUERIES = 3;

ProbeSlot floats3(const Float3& v, float w = 0.0F) { return probe_floats(v[0], v[1], v[2], w); }

Float3 read3(const ProbeSlot& slot) { return {probe_float(slot[0]), probe_float(slot[1]), probe_float(slot[2])}; }

}  // namespace

std::vector<LightingAnswer> run_lighting_cases(ShaderProbe& probe, std::span<const LightingCase> cases) {
    std::vector<ProbeSlot> slots(cases.size() * SLOTS, ProbeSlot{});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LightingCase& c = cases[i];
        ProbeSlot* s = &slots[i * SLOTS];
        // Bit 0 is emissive and bit 1 is direct sky, so an emissive case with direct sky packs 3.
        const std::int32_t flags = (c.emissive ? 1 : 0) | (c.has_direct_sky ? 2 : 0);
        s[0] = probe_ints(static_cast<std::int32_t>(c.op), c.hit_kind, flags);
        // Slot 1 is shared: the surface op reads the view direction with the sky brightness in w,
        // and every other op reads the ray origin.
        s[1] = c.op == LightingOp::SURFACE ? floats3(c.view_dir, c.sky_brightness) : floats3(c.ray_origin);
        s[2] = floats3(c.ray_dir);
        s[3] = floats3(c.position, c.argument);
        s[4] = floats3(c.normal);
        s[5] = floats3(c.color);
        s[6] = floats3(c.block_light);
    }
    const std::vector<ProbeSlot> out = probe.run(slots, cases.size());
    std::vector<LightingAnswer> answers(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ProbeSlot* s = &out[i * SLOTS];
        LightingAnswer& answer = answers[i];
        answer.first = read3(s[7]);
        answer.second = read3(s[8]);
        // The count travels as a float in the w of the first result, and only three queries are
        // stored, so a count of 5 reads queries 0 to 2.
        answer.query_count = static_cast<int>(probe_float(s[7][3]));
        for (int q = 0; q < std::min(answer.query_count, RECORDED_QUERIES); ++q) {
            const ProbeSlot& origin = s[9 + 2 * q];
            const ProbeSlot& dir = s[10 + 2 * q];
            // The direction's w packs the three flags in bits 0 to 2 and the sun distance shift in
            // bits 8 to 15.
            answer.queries.push_back({read3(origin), probe_float(origin[3]), read3(dir), (dir[3] & 1U) != 0,
                                      (dir[3] & 2U) != 0, (dir[3] & 4U) != 0, (dir[3] >> 8U) & 255U});
        }
    }
    return answers;
}

PointLightBuffer::PointLightBuffer() { glGenBuffers(1, &buffer_); }

PointLightBuffer::~PointLightBuffer() { glDeleteBuffers(1, &buffer_); }

void PointLightBuffer::set(ShaderProbe& probe, std::span<const PointLightRecord> lights) {
    // Never empty: a zero-sized buffer cannot be bound.
    std::vector<PointLightRecord> records(lights.begin(), lights.end());
    // The padding record only fills the buffer; num_lights below stays the real count, so an empty
    // span still gives 0 lights.
    records.resize(std::max<std::size_t>(records.size(), 1), PointLightRecord{});
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer_);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(records.size() * sizeof(PointLightRecord)),
                 records.data(), GL_STATIC_DRAW);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, buffer_);
    probe.set_int("num_lights", static_cast<std::int32_t>(lights.size()));
}

}  // namespace voxmire::testing
