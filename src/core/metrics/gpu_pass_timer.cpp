/*
 * Wraps OpenGL time-elapsed queries behind TimerQueryApi and uses them to time named render passes
 * one profiled call late. measure creates a query, files it under its name in the active list and
 * returns a Scope that begins the query now and ends it when the Scope is destroyed. commit_frame
 * moves the active list to the pending list, and the next collect_finished reads each pending
 * query and converts it to seconds. A Scope and the lists share each Query, so a query name is
 * deleted only once all of them have let go. Any creation or read failure clears supported_, after
 * which measure hands out empty Scopes.
 */
#include "core/metrics/gpu_pass_timer.hpp"

#include <algorithm>

#include <epoxy/gl.h>

namespace voxmire {
namespace {

// Clears errors left by earlier calls, so the next check sees only the query's own; bounded,
// because some drivers keep reporting an error without a current context.
void clear_gl_errors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

class OpenGlTimerQueryApi final : public TimerQueryApi {
public:
    std::optional<unsigned int> create_query() override {
        clear_gl_errors();
        GLuint query = 0;
        glGenQueries(1, &query);
        // A zero name also counts as failure, and whatever glGenQueries wrote is passed to
        // glDeleteQueries before giving up.
        if (glGetError() != GL_NO_ERROR || query == 0) {
            glDeleteQueries(1, &query);
            return std::nullopt;
        }
        return query;
    }
    void begin(unsigned int query) override { glBeginQuery(GL_TIME_ELAPSED, query); }
    // glEndQuery closes whichever time-elapsed query is active on the context, so the name is not
    // needed.
    void end(unsigned int) override { glEndQuery(GL_TIME_ELAPSED); }
    std::optional<std::uint64_t> elapsed_nanoseconds(unsigned int query) override {
        clear_gl_errors();
        GLuint64 nanoseconds = 0;
        // GL_QUERY_RESULT blocks until the query's result is available.
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &nanoseconds);
        if (glGetError() != GL_NO_ERROR) {
            return std::nullopt;
        }
        return nanoseconds;
    }
    void destroy(unsigned int query) override { glDeleteQueries(1, &query); }
};

}  // namespace

// One query name, deleted with the object.
class GpuPassProfiler::Query {
public:
    Query(std::shared_ptr<TimerQueryApi> api, unsigned int name) : api_(std::move(api)), name_(name) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    // Runs once the last owner lets go, whether that owner is a Scope or one of the profiler's
    // lists.
    ~Query() { api_->destroy(name_); }

    TimerQueryApi& api() const { return *api_; }
    unsigned int name() const { return name_; }

private:
    std::shared_ptr<TimerQueryApi> api_;
    unsigned int name_;
};

std::unique_ptr<TimerQueryApi> make_opengl_timer_query_api() { return std::make_unique<OpenGlTimerQueryApi>(); }

GpuPassProfiler::Scope::Scope(std::shared_ptr<Query> query) : query_(std::move(query)) {
    query_->api().begin(query_->name());
}

GpuPassProfiler::Scope::~Scope() {
    // A default-constructed or moved-from Scope holds no query and does nothing.
    if (query_) {
        query_->api().end(query_->name());
    }
}

GpuPassProfiler::GpuPassProfiler(bool enabled, std::unique_ptr<TimerQueryApi> api)
    : enabled_(enabled), api_(std::move(api)) {}

GpuPassProfiler::~GpuPassProfiler() = default;

void GpuPassProfiler::set_enabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        reset();
    }
}

void GpuPassProfiler::reset() {
    active_.clear();
    pending_.clear();
}

std::map<std::string, double> GpuPassProfiler::collect_finished() {
    std::map<std::string, double> seconds;
    if (enabled_ && !pending_.empty()) {
        for (const auto& [name, query] : pending_) {
            const std::optional<std::uint64_t> nanoseconds = api_->elapsed_nanoseconds(query->name());
            if (!nanoseconds) {
                // One unreadable query turns GPU timing off for the rest of the run and drops the
                // times already read from this batch.
                supported_ = false;
                seconds.clear();
                break;
            }
            // For example, 2,500,000 ns becomes 0.0025 s.
            seconds[name] = static_cast<double>(*nanoseconds) / NANOSECONDS_PER_SECOND;
        }
    }
    // Dropping the pending queries deletes their names, except for any query a Scope still holds.
    pending_.clear();
    return seconds;
}

GpuPassProfiler::Scope GpuPassProfiler::measure(const std::string& name) {
    if (!enabled_ || !supported_) {
        return Scope();
    }
    const std::optional<unsigned int> created = api_->create_query();
    if (!created) {
        supported_ = false;
        return Scope();
    }
    auto query = std::make_shared<Query>(api_, *created);
    // An earlier query of the same name stays alive through its Scope until that Scope ends, but
    // only the newest one is read.
    const auto same_name = std::ranges::find(active_, name, &NamedQueries::value_type::first);
    if (same_name != active_.end()) {
        same_name->second = query;
    } else {
        active_.emplace_back(name, query);
    }
    return Scope(std::move(query));
}

void GpuPassProfiler::commit_frame() {
    if (!enabled_) {
        reset();
        return;
    }
    // Queries that were pending but never collected are released here and replaced by this call's
    // queries.
    pending_ = std::move(active_);
    active_.clear();
}

}  // namespace voxmire
