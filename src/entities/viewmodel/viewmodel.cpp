/*
 * Builds the forearm, held-block and held-item boxes and one point light once, then swaps which
 * box sits in the single published slot as the selected content changes. Triggers, animation steps
 * and content changes set a dirty flag. sync_visuals uses that flag, together with the last camera
 * basis object and position, to skip frames where nothing moved. Otherwise it computes the anchor,
 * lets the shown box's pose function set axes and origin, and moves the light to the box centre.
 * Each pose function caches what its axes were built from.
 */
#include "entities/viewmodel/viewmodel.hpp"

#include <initializer_list>

#include "entities/camera.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire {

namespace {

constexpr Vec3f FOREARM_HALF_SIZE{0.12F, 0.35F, 0.13F};
constexpr Vec3f FOREARM_COLOR{0.1F, 0.1F, 0.1F};
constexpr Vec3f HELD_BLOCK_HALF_SIZE{0.3F, 0.3F, 0.3F};
constexpr Vec3f WHITE{1.0F, 1.0F, 1.0F};
constexpr double FOREARM_DOWN_OFFSET = -0.34;
constexpr double FOREARM_FORWARD_OFFSET = -0.04;
constexpr double HELD_BLOCK_PLACE_FORWARD_OFFSET = 0.04;

// Every box starts at the origin with world X, Y and Z as its axes until a sync_visuals poses it
// while it is shown.
std::shared_ptr<OrientedBox> make_box(const Vec3f& half_size, const Vec3f& color) {
    return std::make_shared<OrientedBox>(Vec3f{0.0F, 0.0F, 0.0F}, half_size, Vec3f{1.0F, 0.0F, 0.0F},
                                         Vec3f{0.0F, 1.0F, 0.0F}, Vec3f{0.0F, 0.0F, 1.0F}, color, false, true);
}

// Maps right, up and front onto the box's x, y and z axes, and axes_of reads them back in the same
// order.
void set_axes(OrientedBox& box, const ViewModelBasis& basis) {
    box.set_axis_x(basis.right);
    box.set_axis_y(basis.up);
    box.set_axis_z(basis.front);
}

// The box's own (right, up, front), as its record holds them.
ViewModelBasis axes_of(const OrientedBox& box) { return {box.axis_x(), box.axis_y(), box.axis_z()}; }

// Term refers to its axis rather than copying it, so the terms must be built and used within the
// same offset call.
struct Term {
    const ViewModelVec3& axis;
    double length;
};

// point + the sum of axis x length, in double, stored as floats.
ViewModelVec3 offset(const ViewModelVec3& point, std::initializer_list<Term> terms) {
    ViewModelVec3 result{};
    for (std::size_t i = 0; i < 3; ++i) {
        double value = point[i];
        for (const Term& term : terms) {
            value += static_cast<double>(term.axis[i]) * term.length;
        }
        result[i] = static_cast<float>(value);
    }
    return result;
}

}  // namespace

// held_item_ reads tuning here, which works only because tuning is declared before the boxes. The
// light starts black with zero range, and the slot starts on the forearm to match the initial id
// of 0.
FirstPersonViewModel::FirstPersonViewModel(double attack_duration_seconds, double place_duration_seconds)
    : animation(attack_duration_seconds, place_duration_seconds),
      forearm_(make_box(FOREARM_HALF_SIZE, FOREARM_COLOR)),
      held_block_(make_box(HELD_BLOCK_HALF_SIZE, WHITE)),
      held_item_(
          make_box({static_cast<float>(tuning.held_item_half_width), static_cast<float>(tuning.held_item_half_height),
                    static_cast<float>(tuning.held_item_half_thickness)},
                   WHITE)),
      held_content_light_(std::make_shared<PointLight>(Vec3f{0.0F, 0.0F, 0.0F}, Vec3f{0.0F, 0.0F, 0.0F}, 0.0F,
                                                       HELD_EMISSIVE_LIGHT_SHADOW_RADIUS, true)),
      oriented_boxes_{forearm_} {
    // The held light is the only thing lights_ ever holds.
    lights_.reserve(1);
}

void FirstPersonViewModel::set_selected_content(std::optional<int> content_id) {
    // Repeating the current id returns at once without marking the pose dirty.
    const int id = content_id.value_or(0);
    if (id == selected_content_id_) {
        return;
    }
    // Ids above MAX_BLOCK_ID are items drawn as a sprite box. The rest are blocks or, at zero and
    // below, the empty hand.
    if (id > MAX_BLOCK_ID) {
        // Looked up before anything changes, so an unknown id leaves the viewmodel as it was.
        const int texture_index = get_item_texture_index(id);
        const ItemDefinition& item = *get_item_definition(id);
        show(Shown::HELD_ITEM);
        held_item_->set_material(OrientedBoxMaterialKind::ITEM_SPRITE, texture_index);
        held_item_->set_is_emissive(item.is_emissive);
        // The block's material is cleared while an item is shown, and the item's while a block is,
        // so the hidden box carries no content.
        held_block_->clear_material();
        if (item.is_emissive) {
            enable_light(item.emissive_color);
        } else {
            disable_light();
        }
    } else {
        show(id > 0 ? Shown::HELD_BLOCK : Shown::FOREARM);
        if (id > 0) {
            held_block_->set_material(OrientedBoxMaterialKind::BLOCK, id);
        } else {
            held_block_->clear_material();
        }
        held_item_->clear_material();
        held_item_->set_is_emissive(false);
        // Only positive ids are checked for emission, so the empty hand always turns the light
        // off.
        if (id > 0 && is_emissive(id)) {
            enable_light(get_emissive_color(id));
        } else {
            disable_light();
        }
    }
    // This is stored last, so the early-return test compares against what is actually shown.
    selected_content_id_ = id;
    visuals_dirty_ = true;
}

// The unshown boxes keep their axes and materials but drop out of the published slot.
void FirstPersonViewModel::show(Shown shown) {
    shown_ = shown;
    switch (shown) {
        case Shown::FOREARM:
            oriented_boxes_[0] = forearm_;
            break;
        case Shown::HELD_BLOCK:
            oriented_boxes_[0] = held_block_;
            break;
        case Shown::HELD_ITEM:
            oriented_boxes_[0] = held_item_;
            break;
    }
}

// This only colours and sizes the light; sync_visuals adds it to lights_ once it has a position.
void FirstPersonViewModel::enable_light(const std::array<double, 3>& color) {
    held_content_light_enabled_ = true;
    held_content_light_->color = {static_cast<float>(color[0]), static_cast<float>(color[1]),
                                  static_cast<float>(color[2])};
    held_content_light_->light_range = HELD_EMISSIVE_LIGHT_RANGE;
}

// Unlike enable_light, this acts on lights_ at once, so the light leaves the list before the next
// pose.
void FirstPersonViewModel::disable_light() {
    held_content_light_enabled_ = false;
    held_content_light_->light_range = 0.0F;
    lights_.clear();
}

void FirstPersonViewModel::trigger_attack() {
    animation.trigger_attack();
    visuals_dirty_ = true;
}

void FirstPersonViewModel::trigger_place() {
    animation.trigger_place();
    visuals_dirty_ = true;
}

void FirstPersonViewModel::trigger_eat() {
    animation.trigger_eat();
    visuals_dirty_ = true;
}

bool FirstPersonViewModel::cancel_eat() {
    const bool stopped = animation.cancel_eat();
    // An earlier dirty mark is kept, and an eat that was not running adds none.
    visuals_dirty_ = visuals_dirty_ || stopped;
    return stopped;
}

void FirstPersonViewModel::update(double dt) {
    // The flag is set before update, so the step that ends an action still forces one more pose,
    // which draws the rest position.
    if (dt > 0.0 && animation.is_active()) {
        visuals_dirty_ = true;
    }
    animation.update(dt);
}

void FirstPersonViewModel::clear_render_lights() {
    if (lights_.empty()) {
        return;
    }
    // Marking dirty makes the next sync_visuals run fully and put the light back if it is still
    // enabled.
    lights_.clear();
    visuals_dirty_ = true;
}

bool FirstPersonViewModel::sync_visuals(const Camera& camera) {
    const std::shared_ptr<const CameraBasis> basis = camera.get_basis();
    // The basis is compared by object, so a change counts only when get_basis returns a different
    // object. The position is compared by its three floats.
    if (!visuals_dirty_ && basis == last_camera_basis_ && camera.pos == last_camera_pos_) {
        return false;
    }
    const ViewModelAnimationValues values = animation.values();
    const ViewModelVec3 anchor =
        calculate_anchor_center(camera.pos, basis->front, basis->right, basis->up, values.attack, values.place);
    // The forearm's centre stays at the anchor. The light is never enabled while the forearm is
    // shown, because an empty hand disables it.
    ViewModelVec3 centre = anchor;
    switch (shown_) {
        case Shown::HELD_BLOCK:
            centre = pose_held_block(basis, anchor, values);
            break;
        case Shown::HELD_ITEM:
            centre = pose_held_item(basis, anchor, values);
            break;
        case Shown::FOREARM:
            pose_forearm(basis, anchor, values);
            break;
    }
    if (held_content_light_enabled_) {
        held_content_light_->position = centre;
        // The light is added once and then moved in place through the shared pointer.
        if (lights_.empty()) {
            lights_.push_back(held_content_light_);
        }
    } else {
        lights_.clear();
    }
    visuals_dirty_ = false;
    last_camera_basis_ = basis;
    last_camera_pos_ = camera.pos;
    return true;
}

ViewModelVec3 FirstPersonViewModel::pose_held_block(const std::shared_ptr<const CameraBasis>& basis,
                                                    const ViewModelVec3& anchor,
                                                    const ViewModelAnimationValues& values) {
    const CameraBasis& camera = *basis;
    // The held block ignores the animation, so its axes depend only on the camera basis and are
    // rebuilt only when that object changes.
    if (held_block_basis_camera_ != basis) {
        set_axes(*held_block_, build_held_block_basis(camera.right, camera.up, camera.front, tuning));
        held_block_basis_camera_ = basis;
    }
    const ViewModelBasis own = axes_of(*held_block_);
    // With the default tuning the centre sits 0.01 ahead (0.05 at a full place) and 0.45 down,
    // along the block's tilted axes.
    const ViewModelVec3 centre =
        offset(anchor, {{own.front, tuning.held_block_forward_offset + HELD_BLOCK_PLACE_FORWARD_OFFSET * values.place},
                        {own.right, tuning.held_block_right_offset},
                        {own.up, tuning.held_block_down_offset}});
    held_block_->set_origin(centre);
    return centre;
}

ViewModelVec3 FirstPersonViewModel::pose_held_item(const std::shared_ptr<const CameraBasis>& basis,
                                                   const ViewModelVec3& anchor,
                                                   const ViewModelAnimationValues& values) {
    const CameraBasis& camera = *basis;
    // All five amounts affect the item's axes, so a change in any of them rebuilds the axes.
    if (held_item_basis_camera_ != basis || held_item_basis_animation_ != values) {
        const ViewModelBasis animated =
            build_animated_viewmodel_basis(camera.right, camera.up, camera.front, values.attack, values.place,
                                           values.snap, values.eat, values.eat_bob);
        set_axes(*held_item_, build_held_item_basis(animated.right, animated.up, animated.front, tuning));
        held_item_basis_camera_ = basis;
        held_item_basis_animation_ = values;
    }
    const ViewModelBasis own = axes_of(*held_item_);
    // While eating the item rises towards the mouth along the camera's own axes and bobs.
    const ViewModelVec3 centre = offset(anchor, {{own.front, tuning.held_item_forward_offset},
                                                 {own.right, tuning.held_item_right_offset},
                                                 {own.up, tuning.held_item_down_offset},
                                                 {camera.front, tuning.held_item_eat_forward_offset * values.eat},
                                                 {camera.right, tuning.held_item_eat_right_offset * values.eat},
                                                 {camera.up, tuning.held_item_eat_up_offset * values.eat +
                                                                 tuning.held_item_eat_bob_offset * values.eat_bob}});
    held_item_->set_origin(centre);
    return centre;
}

void FirstPersonViewModel::pose_forearm(const std::shared_ptr<const CameraBasis>& basis, const ViewModelVec3& anchor,
                                        const ViewModelAnimationValues& values) {
    const CameraBasis& camera = *basis;
    // The forearm basis is built with eat and eat_bob set to 0, so only these three amounts key
    // its cache, and an eat alone never rebuilds it.
    const std::array<double, 3> swing{values.attack, values.place, values.snap};
    if (forearm_basis_camera_ != basis || forearm_basis_animation_ != swing) {
        const ViewModelBasis animated = build_animated_viewmodel_basis(
            camera.right, camera.up, camera.front, values.attack, values.place, values.snap, 0.0, 0.0);
        set_axes(*forearm_, build_forearm_basis(animated.right, animated.up, animated.front, tuning));
        forearm_basis_camera_ = basis;
        forearm_basis_animation_ = swing;
    }
    const ViewModelBasis own = axes_of(*forearm_);
    // The forearm hangs 0.34 down and 0.04 back from the anchor, along its own tilted axes.
    forearm_->set_origin(offset(anchor, {{own.up, FOREARM_DOWN_OFFSET}, {own.front, FOREARM_FORWARD_OFFSET}}));
}

}  // namespace voxmire
