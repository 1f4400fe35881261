#pragma once

// A non-owning handle on the simulation's profiler: anything with begin(tag) and end(). The default
// handle does nothing. Tag names are string literals.

#include <type_traits>

namespace quarvane {

class ProfilerRef {
public:
    ProfilerRef() = default;

    template <class P>
    requires(!std::is_same_v<P, ProfilerRef>)
        ProfilerRef(P& profiler) // NOLINT(google-explicit-constructor): a profiler is passed as is
        : self_(&profiler), begin_([](void* self, const char* tag) { static_cast<P*>(self)->begin(tag); }),
          end_([](void* self) { static_cast<P*>(self)->end(); }) {}

    void begin(const char* tag) const {
        if (self_ != nullptr) begin_(self_, tag);
    }
    void end() const {
        if (self_ != nullptr) end_(self_);
    }

private:
    void* self_ = nullptr;
    void (*begin_)(void*, const char*) = nullptr;
    void (*end_)(void*) = nullptr;
};

// Opens a tag for the lifetime of the scope.
class ProfileTag {
public:
    ProfileTag(ProfilerRef profiler, const char* tag) : profiler_(profiler) { profiler_.begin(tag); }
    ~ProfileTag() { profiler_.end(); }
    ProfileTag(const ProfileTag&) = delete;
    ProfileTag& operator=(const ProfileTag&) = delete;

private:
    ProfilerRef profiler_;
};

} // namespace quarvane
