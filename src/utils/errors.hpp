// The game's one exception hierarchy. Every failure that crosses a module boundary is one of
// these, carrying the exact message the system shows; describe_exception gives the
// "Kind('message')" text that log lines and status messages quote.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace voxmire {

class VoxmireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The class name shown by describe_exception.
    virtual const char* kind() const noexcept = 0;
};

#define VOXMIRE_ERROR_CLASS(Name, Base)                                   \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* kind() const noexcept override { return #Name; }      \
    }

// Bad values and exceeded capacities.
VOXMIRE_ERROR_CLASS(ArgumentError, VoxmireError);
// A name or key that is not known.
VOXMIRE_ERROR_CLASS(LookupError, VoxmireError);
// An operation called in a state that does not allow it.
VOXMIRE_ERROR_CLASS(StateError, VoxmireError);
// A file of the save folder is missing, unreadable, malformed or cannot be written.
VOXMIRE_ERROR_CLASS(SaveLoadError, VoxmireError);
// The raw OpenGL program layer's one error.
VOXMIRE_ERROR_CLASS(OpenGLProgramError, VoxmireError);

// A world whose "format_version" is an integer other than the one this build writes.
class UnsupportedWorldFormatError : public SaveLoadError {
public:
    UnsupportedWorldFormatError(long long stored_version, long long expected_version);
    const char* kind() const noexcept override { return "UnsupportedWorldFormatError"; }
    long long stored_version;
    long long expected_version;
};

#undef VOXMIRE_ERROR_CLASS

// The kind that describe_exception shows for an exception: the game's own kinds by name,
// std::invalid_argument and std::out_of_range as "ArgumentError", any other as "RuntimeError".
std::string exception_kind(const std::exception& error);

// "Kind('message')" for any exception: the game's own kinds by name, standard exceptions as
// "RuntimeError", and a non-standard exception as "UnknownError('')".
std::string describe_exception(const std::exception& error);
std::string describe_exception(const std::exception_ptr& error);

}  // namespace voxmire
