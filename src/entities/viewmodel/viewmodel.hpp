// What the player holds, drawn by the ray tracer in front of the camera: exactly one oriented box
// at any time (a textured cube for a block, a thin icon box for an item, a dark forearm for an
// empty hand), posed from the camera and swung by its animation, with a small point light that
// travels with emissive content. Visual only. The scene owns one for the whole run and drives it
// every frame: content from the hotbar, triggers from the mouse, `update` with the frame time,
// then `sync_visuals` before publishing `oriented_boxes()` first in the oriented-box list and
// `lights()` among the lights. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "entities/geometry.hpp"
#include "entities/viewmodel/animation.hpp"
#include "entities/viewmodel/transforms.hpp"

namespace voxmire {

class Camera;
struct CameraBasis;

inline constexpr float HELD_EMISSIVE_LIGHT_RANGE = 2.5F;
inline constexpr float HELD_EMISSIVE_LIGHT_SHADOW_RADIUS = 0.25F;

class FirstPersonViewModel {
public:
    explicit FirstPersonViewModel(double attack_duration_seconds = 0.24, double place_duration_seconds = 0.18);
    FirstPersonViewModel(const FirstPersonViewModel&) = delete;
    FirstPersonViewModel& operator=(const FirstPersonViewModel&) = delete;

    // The hotbar's selected content; absent counts as 0 (empty hand). An id above 255 that is no
    // item is a LookupError and changes nothing.
    void set_selected_content(std::optional<int> content_id);
    void trigger_attack();
    void trigger_place();
    void trigger_eat();
    // True when an eat was stopped.
    bool cancel_eat();
    // Advances the animation by the frame time.
    void update(double dt);
    // Poses the shown box and the light from the camera; false, touching nothing, when neither
    // the camera nor the content nor the animation changed since the last pose.
    bool sync_visuals(const Camera& camera);
    // While the player is dead: the held light leaves `lights()` until the next pose.
    void clear_render_lights();

    // The one shown box; the array's size makes "exactly one" a property of the type.
    const std::array<std::shared_ptr<OrientedBox>, 1>& oriented_boxes() const { return oriented_boxes_; }
    // Empty, or the held light.
    std::span<const std::shared_ptr<PointLight>> lights() const { return lights_; }
    int selected_content_id() const { return selected_content_id_; }

    ViewModelAnimation animation;
    const ViewModelTuning tuning{};

private:
    enum class Shown { FOREARM, HELD_BLOCK, HELD_ITEM };

    void show(Shown shown);
    void enable_light(const std::array<double, 3>& color);
    void disable_light();
    ViewModelVec3 pose_held_block(const std::shared_ptr<const CameraBasis>& basis, const ViewModelVec3& anchor,
                                  const ViewModelAnimationValues& values);
    ViewModelVec3 pose_held_item(const std::shared_ptr<const CameraBasis>& basis, const ViewModelVec3& anchor,
                                 const ViewModelAnimationValues& values);
    void pose_forearm(const std::shared_ptr<const CameraBasis>& basis, const ViewModelVec3& anchor,
                      const ViewModelAnimationValues& values);

    int selected_content_id_ = 0;
    Shown shown_ = Shown::FOREARM;
    bool held_content_light_enabled_ = false;
    const std::shared_ptr<OrientedBox> forearm_;
    const std::shared_ptr<OrientedBox> held_block_;
    const std::shared_ptr<OrientedBox> held_item_;
    const std::shared_ptr<PointLight> held_content_light_;
    std::array<std::shared_ptr<OrientedBox>, 1> oriented_boxes_;
    std::vector<std::shared_ptr<PointLight>> lights_;

    // The camera basis (and animation amounts) each box's axes were last built from; the basis
    // objects are held, so an identity test cannot be fooled by a reused address.
    std::shared_ptr<const CameraBasis> held_block_basis_camera_;
    std::shared_ptr<const CameraBasis> held_item_basis_camera_;
    std::optional<ViewModelAnimationValues> held_item_basis_animation_;
    std::shared_ptr<const CameraBasis> forearm_basis_camera_;
    std::optional<std::array<double, 3>> forearm_basis_animation_;

    bool visuals_dirty_ = true;
    std::shared_ptr<const CameraBasis> last_camera_basis_;
    std::array<float, 3> last_camera_pos_{0.0F, 0.0F, 0.0F};
};

}  // namespace voxmire
