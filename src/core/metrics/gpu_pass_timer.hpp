// GPU time of the renderer's passes ("raytrace" and "composite") through OpenGL time-elapsed
// queries. A call's queries are read by the next profiled call, so no pass is followed by a wait
// for the GPU. No failure of the query machinery reaches the caller: a query that cannot be
// created or read turns GPU timing off for the rest of the run while CPU timing goes on. Main
// thread only, with the renderer's context current; when profiling is off no query is created.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voxmire {

inline constexpr double NANOSECONDS_PER_SECOND = 1000000000.0;

// What the profiler asks of OpenGL's timer queries; tests wrap the real one to inject failures.
class TimerQueryApi {
public:
    virtual ~TimerQueryApi() = default;
    // A new time-elapsed query, or absent when it cannot be created.
    virtual std::optional<unsigned int> create_query() = 0;
    virtual void begin(unsigned int query) = 0;
    virtual void end(unsigned int query) = 0;
    // The query's elapsed GPU time (waiting for it), or absent when it cannot be read.
    virtual std::optional<std::uint64_t> elapsed_nanoseconds(unsigned int query) = 0;
    virtual void destroy(unsigned int query) = 0;
};

// Timer queries of the current OpenGL context; an OpenGL error on creating or reading one
// counts as a failure.
std::unique_ptr<TimerQueryApi> make_opengl_timer_query_api();

class GpuPassProfiler {
public:
    class Query;

    // Times GPU work submitted while it lives; does nothing when profiling is off or failed.
    class Scope {
    public:
        Scope() = default;
        explicit Scope(std::shared_ptr<Query> query);
        Scope(Scope&&) noexcept = default;
        Scope& operator=(Scope&&) = delete;
        ~Scope();

    private:
        std::shared_ptr<Query> query_;
    };

    explicit GpuPassProfiler(bool enabled = false,
                             std::unique_ptr<TimerQueryApi> api = make_opengl_timer_query_api());
    GpuPassProfiler(const GpuPassProfiler&) = delete;
    GpuPassProfiler& operator=(const GpuPassProfiler&) = delete;
    ~GpuPassProfiler();

    bool enabled() const { return enabled_; }
    bool timer_queries_supported() const { return supported_; }
    // Switching off also resets.
    void set_enabled(bool enabled);
    // Drops this call's and the previous call's queries (the renderer calls it on every resize).
    void reset();
    // The previous call's pass times in seconds by pass name; empty when disabled, when there
    // is nothing pending or after a read failure. Empties the pending queries in every case.
    std::map<std::string, double> collect_finished();
    // A scope around one pass; a later measure of the same name in this call replaces it.
    [[nodiscard]] Scope measure(const std::string& name);
    // Hands this call's queries to the next call (disabled: reset).
    void commit_frame();

private:
    using NamedQueries = std::vector<std::pair<std::string, std::shared_ptr<Query>>>;

    bool enabled_;
    bool supported_ = true;
    std::shared_ptr<TimerQueryApi> api_;
    NamedQueries active_;
    NamedQueries pending_;
};

}  // namespace voxmire
