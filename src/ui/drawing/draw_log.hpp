// A record of where a screen put its texts, controls and panels while it drew, so tests can
// check a layout for overlaps without reading pixels. Drawing code records into the log of the
// surface it draws on; a surface without a log records nothing. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/drawing/surface.hpp"

namespace voxmire::ui {

enum class DrawnKind {
    PANEL,   // a container: whatever touches it lies wholly inside it
    FACE,    // a control's background: its own texts lie on it
    BUTTON,  // a button's face: as FACE, and no open list may cover it
    PART,    // a solid piece of a control (track, knob, check box): nothing else lies on it
    TEXT,
    MODAL,   // a layer over the whole screen: what was drawn before no longer counts
};

struct DrawnElement {
    DrawnKind kind = DrawnKind::TEXT;
    Rect rect;
    // Elements of one control share a group; 0 stands alone.
    int group = 0;
    // Part of an open list, which may cover the rows below it.
    bool overlay = false;
    std::string text;
};

class DrawLog {
public:
    std::vector<DrawnElement> elements;

    void add(DrawnKind kind, const Rect& rect, std::string text = {}) {
        elements.push_back({kind, rect, group_, overlay_, std::move(text)});
    }

private:
    friend class DrawnGroup;
    int group_ = 0;
    bool overlay_ = false;
    int next_group_ = 1;
};

// Groups what one control draws while it lives; `overlay` marks an open list.
class DrawnGroup {
public:
    explicit DrawnGroup(const Surface& surface, bool overlay = false) : log_(surface.draw_log()) {
        if (log_ != nullptr) {
            saved_group_ = log_->group_;
            saved_overlay_ = log_->overlay_;
            log_->group_ = log_->next_group_++;
            log_->overlay_ = overlay || saved_overlay_;
        }
    }
    ~DrawnGroup() {
        if (log_ != nullptr) {
            log_->group_ = saved_group_;
            log_->overlay_ = saved_overlay_;
        }
    }
    DrawnGroup(const DrawnGroup&) = delete;
    DrawnGroup& operator=(const DrawnGroup&) = delete;

private:
    DrawLog* log_;
    int saved_group_ = 0;
    bool saved_overlay_ = false;
};

inline void record_drawn(const Surface& surface, DrawnKind kind, const Rect& rect, std::string text = {}) {
    if (DrawLog* log = surface.draw_log()) {
        log->add(kind, rect, std::move(text));
    }
}

}  // namespace voxmire::ui
