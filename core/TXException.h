#pragma once
// The exception family raised by device builds, record readers and the core services.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Tellurix {

class TXException : public std::runtime_error {
public:
    TXException() : std::runtime_error(std::string()) {}
    explicit TXException(const std::string& text) : std::runtime_error(text) {}
    const char* what() const noexcept override {
        const char* t = std::runtime_error::what();
        return (t && *t) ? t : "Unknown exception";
    }
    // The class name, for reports that say what failed.
    virtual const char* ClassName() const noexcept { return "TXException"; }
};

class OutOfMemoryException : public TXException {
public:
    OutOfMemoryException(uint64_t requested, uint64_t inUse)
        : requestedSize(requested), bytesInUse(inUse) {}
    const char* what() const noexcept override { return "memory allocation failure"; }
    const char* ClassName() const noexcept override { return "OutOfMemoryException"; }
    uint64_t requestedSize;
    uint64_t bytesInUse;
};

class FileAccessException : public TXException {
public:
    FileAccessException() = default;
    explicit FileAccessException(const std::string& detail) : TXException(detail) {}
    const char* what() const noexcept override { return "The filename specified could not be accessed."; }
    const char* ClassName() const noexcept override { return "FileAccessException"; }
    // The specific reason (path, errno text) kept beside the fixed text.
    std::string Detail() const { return std::runtime_error::what(); }
};

class ParameterException : public TXException {
public:
    ParameterException() = default;
    explicit ParameterException(const std::string& detail) : TXException(detail) {}
    const char* what() const noexcept override { return "Parameter specified does not exist!"; }
    const char* ClassName() const noexcept override { return "ParameterException"; }
    std::string Detail() const { return std::runtime_error::what(); }
};

class StopException : public TXException {
public:
    const char* what() const noexcept override { return "Stop requested while processing."; }
    const char* ClassName() const noexcept override { return "StopException"; }
};

class BuildException : public TXException {
public:
    BuildException() = default;
    explicit BuildException(const std::string& detail) : TXException(detail) {}
    const char* what() const noexcept override {
        return "repackaged exception failure during build, or miscellaneous build failure.";
    }
    const char* ClassName() const noexcept override { return "BuildException"; }
    std::string Detail() const { return std::runtime_error::what(); }
};

// Failures of record readers: the text says what was wrong with the record.
class ComponentIOException : public TXException {
public:
    ComponentIOException() : TXException("Component input/output failure") {}
    explicit ComponentIOException(const std::string& text) : TXException(text) {}
    const char* ClassName() const noexcept override { return "ComponentIOException"; }
    // The fixed text of the class, shown to the user for failures whose message is technical.
    virtual const char* Description() const noexcept {
        return "A device or deviceworld could not load a necessary component. Possible corrupted file.";
    }
    // The message given where the failure was raised ("TiledBuildData::Load" ...).
    std::string Message() const { return std::runtime_error::what(); }
};

class ComponentInputVersionException : public ComponentIOException {
public:
    ComponentInputVersionException()
        : ComponentIOException("Component input version is not supported") {}
    explicit ComponentInputVersionException(const std::string& text) : ComponentIOException(text) {}
    ComponentInputVersionException(const std::string& text, int32_t found)
        : ComponentIOException(text), versionFound(found) {}
    const char* ClassName() const noexcept override { return "ComponentInputVersionException"; }
    const char* Description() const noexcept override {
        return "A device or deviceworld encountered a version number that it does not know how to "
               "handle. This file might be from a new or very old version of Tellurix";
    }
    int32_t versionFound = 0;   // the version or version code found in the record
};

// "ClassName: text" for any exception, for build reports and the command line.
std::string DescribeException(const std::exception& e);
// The exception's text, with the detail it was raised with when that says more ("text (detail)").
std::string ExceptionText(const std::exception& e);

} // namespace Tellurix
