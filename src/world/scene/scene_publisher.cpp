/*
 * Gathers everything the renderer draws each frame: spheres, point lights, axis-aligned boxes,
 * oriented boxes, and the dropped-stack and placed-item hierarchies. Each list has its own
 * revision, raised when the renderer must read it again. `sync_visuals` is the per-frame entry.
 * With a camera it syncs the viewmodel and its lights, culls mobs against the camera's ray cone,
 * then publishes their bodies, their parts and both hierarchies. Without a camera it publishes
 * every renderable mob but clears parts, child ranges and hierarchies. A body points at its parts
 * through a start and count into `oriented_boxes_`, so parts are laid out only after the bodies
 * are chosen.
 */
#include "world/scene/scene_publisher.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/rendering/render_scene_layout.hpp"
#include "core/rendering/scene_renderer.hpp"
#include "core/rendering/visibility.hpp"
#include "entities/camera.hpp"
#include "entities/dropped_stack.hpp"
#include "entities/inventory.hpp"
#include "entities/mobs/mob.hpp"
#include "entities/player.hpp"
#include "entities/viewmodel/viewmodel.hpp"
#include "utils/array_identity.hpp"
#include "utils/errors.hpp"
#include "world/chunk_manager.hpp"
#include "world/environment.hpp"
#include "world/mob_manager.hpp"
#include "world/scene/placed_item_store.hpp"

namespace voxmire {

namespace {

// Growth of a sphere or box that a reflection ray may meet, and of a light's reach that a shadow
// ray may cross.
constexpr double REFLECTION_TEST_MARGIN = 0.01;
constexpr double SHADOW_LIGHT_CONE_MARGIN = 0.01;

// The camera's float position and basis vectors are widened to doubles for the cone tests.
CameraView publication_camera_view(const Camera& camera) {
    const std::shared_ptr<const CameraBasis> basis = camera.get_basis();
    const auto widen_float3 = [](const std::array<float, 3>& v) {
        return Vec3{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
    };
    return {widen_float3(camera.pos), widen_float3(basis->front), widen_float3(basis->right), widen_float3(basis->up)};
}

Vec3 publication_vec3(const Vec3f& v) {
    return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}

bool publication_finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A zero count tells the renderer the body has no parts. This is applied to bodies leaving the
// list, so their old range cannot index a list rebuilt for others.
void reset_body_child_range(Box& body) {
    body.child_oriented_box_start = 0;
    body.child_oriented_box_count = 0;
}

}  // namespace

// The static objects must exist before the spheres, lights and boxes are filtered from them. Boxes
// start with no mobs.
ScenePublisher::ScenePublisher(const SceneRenderer& renderer, const ChunkManager& chunk_manager, MobManager& mob_manager,
                               FirstPersonViewModel& viewmodel, const DroppedStackManager& dropped_stacks,
                               PlacedItemStore& placed_items, const DayNightCycle& day_night_cycle)
    : renderer_(renderer),
      chunk_manager_(chunk_manager),
      mob_manager_(mob_manager),
      viewmodel_(viewmodel),
      dropped_stacks_(dropped_stacks),
      placed_items_(placed_items),
      day_night_cycle_(day_night_cycle),
      scene_serial_(next_array_identity()) {
    build_static_demo_objects();
    rebuild_renderable_spheres_and_lights();
    refresh_renderable_boxes({});
}

// --- static demo objects ---

void ScenePublisher::build_static_demo_objects() {
    // A fixed scene: two spheres, five thin walls enclosing the space between y 10 and 14 on all
    // sides but +z, a small cube and one orange light near the ceiling.
    static_spheres_.emplace_back(Vec3f{0.0F, 11.5F, 0.0F}, 0.5F, Vec3f{1.0F, 1.0F, 1.0F});
    static_spheres_.emplace_back(Vec3f{-0.5F, 13.0F, 0.0F}, 0.5F, Vec3f{0.0F, 1.0F, 1.0F});
    const auto wall = [this](const Vec3f& origin, const Vec3f& size, const Vec3f& color) {
        static_boxes_.push_back(std::make_shared<Box>(origin, size, color));
    };
    wall({0.0F, 12.0F, -2.05F}, {4.0F, 4.0F, 0.1F}, {0.1F, 0.1F, 1.0F});
    wall({-2.05F, 12.0F, 0.0F}, {0.1F, 4.0F, 4.0F}, {1.0F, 0.1F, 0.1F});
    wall({2.05F, 12.0F, 0.0F}, {0.1F, 4.0F, 4.0F}, {0.1F, 1.0F, 0.1F});
    wall({0.0F, 14.05F, 0.0F}, {4.0F, 0.1F, 4.0F}, {0.7F, 0.7F, 0.7F});
    wall({0.0F, 9.95F, 0.0F}, {4.0F, 0.1F, 4.0F}, {0.7F, 0.7F, 0.7F});
    static_boxes_.push_back(std::make_shared<Cube>(Vec3f{-0.7F, 10.3F, -0.7F}, 0.6F, Vec3f{0.5F, 0.25F, 0.1F}));
    static_lights_.push_back(std::make_shared<const PointLight>(Vec3f{0.0F, 13.9F, 0.0F}, Vec3f{1.0F, 0.3F, 0.0F}, 8.0F));
}

// --- spheres and lights ---

bool ScenePublisher::aabb_overlaps_loaded_world(const Vec3& minimum, const Vec3& maximum) const {
    // Touching is not overlap: with bounds x 0..16, a box spanning -1..0 is rejected while one
    // spanning -1..0.01 is kept. Without loaded bounds everything counts as overlapping.
    const std::optional<LoadedWorldBounds> bounds = chunk_manager_.get_loaded_world_bounds();
    if (!bounds) {
        return true;
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (maximum[axis] <= static_cast<double>(bounds->min_voxel[axis]) ||
            minimum[axis] >= static_cast<double>(bounds->max_voxel[axis])) {
            return false;
        }
    }
    return true;
}

// The revision is raised on every rebuild, even when the filtered list is unchanged.
void ScenePublisher::rebuild_renderable_spheres() {
    spheres_.clear();
    for (const Sphere& sphere : static_spheres_) {
        const Vec3 centre = publication_vec3(sphere.origin);
        const double radius = sphere.radius;
        if (aabb_overlaps_loaded_world({centre[0] - radius, centre[1] - radius, centre[2] - radius},
                                       {centre[0] + radius, centre[1] + radius, centre[2] + radius})) {
            spheres_.push_back(sphere);
        }
    }
    ++spheres_revision_;
}

// Static lights are chosen by horizontal distance to the player, using x and z only, so height is
// ignored; with no player none are chosen. Viewmodel lights are always appended. The copy step is
// skipped only when not forced, no viewmodel lights exist, and the pointer list is equal to the
// last one.
void ScenePublisher::rebuild_renderable_lights(bool force) {
    next_light_objects_.clear();
    if (player_ != nullptr) {
        const auto origin = player_->origin();
        for (const std::shared_ptr<const PointLight>& light : static_lights_) {
            const double dx = static_cast<double>(light->position[0]) - static_cast<double>(origin[0]);
            const double dz = static_cast<double>(light->position[2]) - static_cast<double>(origin[2]);
            if (dx * dx + dz * dz <= LIGHT_RENDER_RADIUS * LIGHT_RENDER_RADIUS) {
                next_light_objects_.push_back(light);
            }
        }
    }
    const std::span<const std::shared_ptr<PointLight>> viewmodel_lights = viewmodel_.lights();
    next_light_objects_.insert(next_light_objects_.end(), viewmodel_lights.begin(), viewmodel_lights.end());
    if (!force && viewmodel_lights.empty() && next_light_objects_ == light_objects_) {
        return;
    }
    light_objects_.swap(next_light_objects_);
    // The renderer reads the records themselves: copied now, when the list is replaced.
    lights_.clear();
    for (const std::shared_ptr<const PointLight>& light : light_objects_) {
        lights_.push_back(*light);
    }
    ++lights_revision_;
}

void ScenePublisher::rebuild_renderable_spheres_and_lights() {
    rebuild_renderable_spheres();
    rebuild_renderable_lights();
}

// The rebuild runs when the number of viewmodel lights changed, or when some exist and the
// viewmodel's visuals changed. The count is remembered after either outcome.
void ScenePublisher::sync_viewmodel_lights(bool visuals_changed) {
    const std::size_t count = viewmodel_.lights().size();
    if (count != viewmodel_light_count_ || (count > 0 && visuals_changed)) {
        rebuild_renderable_lights();
    }
    viewmodel_light_count_ = count;
}

// Forcing raises the lights revision even when the new light is outside the radius and the chosen
// list stays equal.
void ScenePublisher::add_local_light_source(const PointLight& light) {
    static_lights_.push_back(std::make_shared<const PointLight>(light));
    rebuild_renderable_spheres();
    rebuild_renderable_lights(true);
}

// --- boxes ---

void ScenePublisher::add_entity(Box& entity) {
    // The caller keeps the box alive, so the list holds it without owning it.
    static_boxes_.push_back(std::shared_ptr<Box>(std::shared_ptr<Box>(), &entity));
    // The boxes are rebuilt with the last published mobs that are still renderable, so adding an
    // entity leaves the mob selection as it was.
    refresh_previously_published_renderable_boxes();
}

// Static boxes are kept when their extent, with half the size on each side of the origin, overlaps
// the loaded world. Mob and death-animation bodies are aliased to their owners.
void ScenePublisher::refresh_renderable_boxes(const MobList& mobs) {
    next_boxes_.clear();
    for (const std::shared_ptr<Box>& box : static_boxes_) {
        const Vec3 origin = publication_vec3(box->origin);
        const Vec3 size = publication_vec3(box->size);
        if (aabb_overlaps_loaded_world({origin[0] - size[0] / 2.0, origin[1] - size[1] / 2.0, origin[2] - size[2] / 2.0},
                                       {origin[0] + size[0] / 2.0, origin[1] + size[1] / 2.0, origin[2] + size[2] / 2.0})) {
            next_boxes_.push_back(box);
        }
    }
    // Each body is published through its owner, which it keeps alive while listed.
    for (const std::shared_ptr<Mob>& mob : mobs) {
        next_boxes_.push_back(std::shared_ptr<Box>(mob, &mob->body));
    }
    const auto& animations = mob_manager_.death_animations();
    for (const std::shared_ptr<MobDeathAnimation>& animation : animations) {
        next_boxes_.push_back(std::shared_ptr<Box>(animation, &animation->body()));
    }
    // Clearing before the throw releases the aliases, so no owner is kept alive by a failed list.
    // `boxes_` and its revision stay as they were.
    if (next_boxes_.size() > BOX_CAPACITY) {
        const std::size_t count = next_boxes_.size();
        next_boxes_.clear();
        throw ArgumentError(fmt::format("Too many boxes for the renderer: count={}, capacity={}", count, BOX_CAPACITY));
    }
    // A mob that left the list keeps its child range only while a death animation still draws its
    // body.
    if (mobs != published_renderable_mobs_) {
        for (const std::shared_ptr<Mob>& previous : published_renderable_mobs_) {
            const bool still_given = std::ranges::find(mobs, previous) != mobs.end();
            const bool animated = std::ranges::any_of(animations, [&](const std::shared_ptr<MobDeathAnimation>& animation) {
                return &animation->body() == &previous->body;
            });
            if (!still_given && !animated) {
                reset_body_child_range(previous->body);
            }
        }
        published_renderable_mobs_ = mobs;
    }
    boxes_.swap(next_boxes_);
    next_boxes_.clear();
    ++boxes_revision_;
}

// The order of the published list is kept, only dropping mobs that are no longer renderable.
void ScenePublisher::refresh_previously_published_renderable_boxes() {
    const MobList& renderable = mob_manager_.renderable_mobs();
    selected_renderable_mobs_.clear();
    for (const std::shared_ptr<Mob>& mob : published_renderable_mobs_) {
        if (std::ranges::find(renderable, mob) != renderable.end()) {
            selected_renderable_mobs_.push_back(mob);
        }
    }
    refresh_renderable_boxes(selected_renderable_mobs_);
}

// When the same mobs are given, their bodies moved in place, so only the revision moves. With no
// mobs and no death animations there is nothing to republish.
void ScenePublisher::publish_renderable_mobs(const MobList& mobs) {
    if (mobs != published_renderable_mobs_) {
        refresh_renderable_boxes(mobs);
    } else if (!mobs.empty() || !mob_manager_.death_animations().empty()) {
        // The same bodies moved in place.
        ++boxes_revision_;
    }
}

// --- the frame ---

void ScenePublisher::sync_visuals(double alpha, const Camera* camera, const Hotbar* hotbar) {
    // Body visuals are synced before anything reads body positions. Viewmodel lights are synced
    // before mob selection because the shadow test reads `lights_`. Mobs are published before
    // oriented boxes because the parts are laid out from `published_renderable_mobs_`.
    mob_manager_.sync_body_visuals(alpha);
    if (camera == nullptr) {
        sync_visuals_without_camera(alpha);
        return;
    }
    viewmodel_.set_selected_content(hotbar != nullptr ? std::optional<int>(hotbar->selected_content_id()) : std::nullopt);
    const bool viewmodel_changed = viewmodel_.sync_visuals(*camera);
    sync_viewmodel_lights(viewmodel_changed);
    const MobList& selected = select_renderable_mobs_for_camera(*camera);
    mob_manager_.sync_detailed_visuals(alpha, selected);
    publish_renderable_mobs(selected);
    publish_oriented_boxes(viewmodel_changed);
    const Vec3 camera_position = publication_vec3(camera->pos);
    dropped_stack_hierarchy_.update(dropped_stacks_.visible_stacks_near(camera_position), alpha,
                                    dropped_stacks_);
    placed_item_hierarchy_.select(camera_position, placed_items_, chunk_manager_.committed_chunk_window_revision(),
                                  chunk_manager_.get_loaded_world_bounds());
}

// All renderable mobs are published, but every child range is reset and the oriented box list
// emptied, since no parts are drawn without a camera.
void ScenePublisher::sync_visuals_without_camera(double alpha) {
    const MobList& renderable = mob_manager_.renderable_mobs();
    mob_manager_.sync_detailed_visuals(alpha, renderable);
    publish_renderable_mobs(renderable);
    viewmodel_.clear_render_lights();
    sync_viewmodel_lights();
    for (const std::shared_ptr<Mob>& mob : renderable) {
        reset_body_child_range(mob->body);
    }
    for (const std::shared_ptr<MobDeathAnimation>& animation : mob_manager_.death_animations()) {
        reset_body_child_range(animation->body());
    }
    oriented_boxes_are_viewmodel_list_ = false;
    num_viewmodel_oriented_boxes_ = 0;
    if (!oriented_boxes_.empty()) {
        oriented_boxes_.clear();
        ++oriented_boxes_revision_;
    }
    dropped_stack_hierarchy_.update({}, alpha, dropped_stacks_);
    placed_item_hierarchy_.clear();
}

// The capacity check runs before anything changes, so a throw leaves the last list and ranges in
// place.
void ScenePublisher::publish_oriented_boxes(bool viewmodel_changed) {
    const auto& viewmodel_boxes = viewmodel_.oriented_boxes();
    const auto& animations = mob_manager_.death_animations();
    std::size_t part_count = 0;
    for (const std::shared_ptr<Mob>& mob : published_renderable_mobs_) {
        part_count += mob->oriented_boxes().size();
    }
    for (const std::shared_ptr<MobDeathAnimation>& animation : animations) {
        part_count += animation->oriented_boxes().size();
    }
    const std::size_t count = viewmodel_boxes.size() + part_count;
    if (count > ORIENTED_BOX_CAPACITY) {
        throw ArgumentError(fmt::format("Too many oriented boxes for the renderer: count={}, capacity={}", count,
                                        ORIENTED_BOX_CAPACITY));
    }
    num_viewmodel_oriented_boxes_ = viewmodel_boxes.size();
    if (part_count == 0) {
        // Nothing but the viewmodel: its own list stands as long as the viewmodel is unchanged.
        if (viewmodel_changed || !oriented_boxes_are_viewmodel_list_) {
            oriented_boxes_.assign(viewmodel_boxes.begin(), viewmodel_boxes.end());
            oriented_boxes_are_viewmodel_list_ = true;
            ++oriented_boxes_revision_;
        }
        return;
    }
    // Viewmodel boxes come first and parts follow. With 3 viewmodel boxes and a mob with 4 parts,
    // that body gets start 3 and count 4.
    oriented_boxes_.assign(viewmodel_boxes.begin(), viewmodel_boxes.end());
    const auto append_parts = [this](Box& body, const std::vector<std::shared_ptr<OrientedBox>>& parts) {
        if (parts.empty()) {
            reset_body_child_range(body);
            return;
        }
        body.child_oriented_box_start = static_cast<int>(oriented_boxes_.size());
        body.child_oriented_box_count = static_cast<int>(parts.size());
        oriented_boxes_.insert(oriented_boxes_.end(), parts.begin(), parts.end());
    };
    for (const std::shared_ptr<Mob>& mob : published_renderable_mobs_) {
        append_parts(mob->body, mob->oriented_boxes());
    }
    for (const std::shared_ptr<MobDeathAnimation>& animation : animations) {
        append_parts(animation->body(), animation->oriented_boxes());
    }
    oriented_boxes_are_viewmodel_list_ = false;
    ++oriented_boxes_revision_;
}

// --- the mob cull ---

bool ScenePublisher::reflections_can_show_mobs(const CameraRayCone& cone) const {
    // Returns true when any surface that can reflect, being non-emissive and not limited to a
    // single bounce, meets the cone grown by the margin. Boxes of the local player are excluded.
    for (const Sphere& sphere : spheres_) {
        if (!sphere.is_emissive &&
            sphere_intersects_camera_ray_cone(publication_vec3(sphere.origin), sphere.radius + REFLECTION_TEST_MARGIN, cone)) {
            return true;
        }
    }
    for (const std::shared_ptr<Box>& box : boxes_) {
        if (!box->is_emissive && !box->is_local_player && !box->single_bounce_only &&
            aabb_intersects_camera_ray_cone(publication_vec3(box->origin), publication_vec3(box->size), cone,
                                            {0.0, 0.0, 0.0}, REFLECTION_TEST_MARGIN)) {
            return true;
        }
    }
    // The viewmodel always sits in front of the camera.
    return std::ranges::any_of(viewmodel_.oriented_boxes(), [](const std::shared_ptr<OrientedBox>& box) {
        return box->is_emissive() == 0.0F && box->single_bounce_only() == 0.0F;
    });
}

// Every renderable mob is kept when the cone is invalid, when reflections may show mobs, or when a
// shadowing light or the sun sweep has a non-finite or non-positive reach. Otherwise a mob is kept
// if its box, grown by DYNAMIC_BOX_INFLUENCE_MARGIN, touches the view cone. It is also kept if
// that box swept along the sun's shadow direction touches the cone, or if it lies within reach of
// a light whose range touches the cone.
const ScenePublisher::MobList& ScenePublisher::select_renderable_mobs_for_camera(const Camera& camera) {
    selected_renderable_mobs_.clear();
    camera_shadow_light_ranges_.clear();
    const MobList& renderable = mob_manager_.renderable_mobs();
    if (renderable.empty()) {
        return selected_renderable_mobs_;
    }
    const CameraRayCone cone =
        camera_ray_cone(publication_camera_view(camera), renderer_.render_size(), renderer_.camera_plane_scale());
    bool select_all = !cone.valid || (renderer_.reflections_enabled() && reflections_can_show_mobs(cone));
    const bool shadows = renderer_.direct_lighting_enabled() && renderer_.light_shadows_enabled();
    for (std::size_t index = 0; shadows && !select_all && index < lights_.size(); ++index) {
        const PointLight& light = lights_[index];
        const double reach = light.light_range;
        const Vec3 position = publication_vec3(light.position);
        if (reach <= 0.0 || !std::isfinite(reach + position[0] + position[1] + position[2])) {
            select_all = true;
        } else if (sphere_intersects_camera_ray_cone(position, reach + SHADOW_LIGHT_CONE_MARGIN, cone)) {
            const double shadow_reach = reach + SHADOW_RAY_ORIGIN_BIAS;
            // The reach is stored squared, with the ray origin bias added first, for the
            // closest-point test per mob.
            camera_shadow_light_ranges_.push_back({position[0], position[1], position[2], shadow_reach * shadow_reach});
        }
    }
    // Per plane: max(0, s . n) and |s_i n_i| of the sun's shadow sweep s.
    std::array<std::array<double, 4>, 4> sweep_terms{};
    bool has_sweep = false;
    const CelestialBodyState& sun = day_night_cycle_.state().sun;
    if (shadows && !select_all && sun.intensity > SUN_SHADOW_MIN_LIGHT) {
        const Vec3 sweep{-sun.direction[0] * DIRECTIONAL_SHADOW_MAX_DISTANCE,
                         -sun.direction[1] * DIRECTIONAL_SHADOW_MAX_DISTANCE,
                         -sun.direction[2] * DIRECTIONAL_SHADOW_MAX_DISTANCE};
        if (!std::isfinite(sweep[0] + sweep[1] + sweep[2])) {
            select_all = true;
        } else {
            has_sweep = true;
            for (std::size_t plane = 0; plane < cone.plane_coefficients.size() && plane < sweep_terms.size(); ++plane) {
                const auto& n = cone.plane_coefficients[plane];
                sweep_terms[plane] = {std::max(0.0, sweep[0] * n[0] + sweep[1] * n[1] + sweep[2] * n[2]),
                                      std::fabs(sweep[0] * n[0]), std::fabs(sweep[1] * n[1]), std::fabs(sweep[2] * n[2])};
            }
        }
    }
    if (select_all) {
        selected_renderable_mobs_.assign(renderable.begin(), renderable.end());
        return selected_renderable_mobs_;
    }
    for (const std::shared_ptr<Mob>& mob : renderable) {
        const Vec3 centre = publication_vec3(mob->body.origin);
        const Vec3 size = publication_vec3(mob->body.size);
        const Vec3 c{centre[0] - cone.camera_position[0], centre[1] - cone.camera_position[1],
                     centre[2] - cone.camera_position[2]};
        // A mob with a non-finite position or size, or a negative size, cannot be tested and is
        // kept.
        if (!publication_finite(c) || !publication_finite(size) || size[0] < 0.0 || size[1] < 0.0 || size[2] < 0.0) {
            selected_renderable_mobs_.push_back(mob);
            continue;
        }
        const Vec3 half{size[0] / 2.0 + DYNAMIC_BOX_INFLUENCE_MARGIN, size[1] / 2.0 + DYNAMIC_BOX_INFLUENCE_MARGIN,
                        size[2] / 2.0 + DYNAMIC_BOX_INFLUENCE_MARGIN};
        bool outside_view = false;
        bool outside_sun_sweep = false;
        for (std::size_t plane = 0; plane < cone.plane_coefficients.size(); ++plane) {
            const auto& n = cone.plane_coefficients[plane];
            const double dx = c[0] * n[0];
            const double dy = c[1] * n[1];
            const double dz = c[2] * n[2];
            const double d = dx + dy + dz;
            const double magnitude = std::fabs(dx) + std::fabs(dy) + std::fabs(dz);
            // `support` is how far the grown box reaches along the plane normal, using the
            // absolute normal terms. The box is outside only when centre distance plus support
            // falls below a rounding slack scaled by the magnitudes involved.
            const double support = half[0] * n[3] + half[1] * n[4] + half[2] * n[5];
            if (d + support < -(magnitude + support + 1.0) * CAMERA_CONE_ROUNDING_FACTOR) {
                outside_view = true;
            }
            if (has_sweep && plane < sweep_terms.size()) {
                const auto& [w, ax, ay, az] = sweep_terms[plane];
                // Adding `w` stretches the box along the sun sweep, but only toward the plane's
                // inside, since `w` is clamped at 0.
                if (d + support + w < -(magnitude + ax + ay + az + support + w + 1.0) * CAMERA_CONE_ROUNDING_FACTOR) {
                    outside_sun_sweep = true;
                }
            }
        }
        if (!outside_view || (has_sweep && !outside_sun_sweep)) {
            selected_renderable_mobs_.push_back(mob);
            continue;
        }
        for (const auto& [lx, ly, lz, reach_squared] : camera_shadow_light_ranges_) {
            double squared = 0.0;
            const double light[3] = {lx, ly, lz};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                // This is the per-axis gap from the light to the box surface. A light at x 5 and a
                // box centred at x 0 with size 2 gives a gap of 4.
                const double gap = std::max(std::fabs(light[axis] - centre[axis]) - size[axis] / 2.0, 0.0);
                squared += gap * gap;
            }
            if (squared <= reach_squared) {
                selected_renderable_mobs_.push_back(mob);
                break;
            }
        }
    }
    return selected_renderable_mobs_;
}

}  // namespace voxmire
