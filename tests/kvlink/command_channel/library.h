#pragma once

// The library under test, loaded for real: a copy of kv000.so under a test's
// own name (and so its own instance tag) in the test's runtime directory,
// opened with dlopen, with typed access to its exports and a view of its
// shared block as another process of the same library file sees it.

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "kvlink/src/state.h"

namespace kvtest {

class Library {
  public:
    /// Copies the built library to `<dir>/kv<tag>.so` and loads it. LUMBEX_RUNTIME_DIR
    /// must already name the test's runtime directory.
    Library(const std::string& dir, const std::string& tag);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }

    template <typename F>
    F* fn(const char* name) const {
        void* p = ::dlsym(handle_, name);
        if (p == nullptr) {
            throw std::runtime_error(std::string("missing export ") + name);
        }
        return reinterpret_cast<F*>(p);
    }

    /// The shared block of this library file, mapped in this process.
    kv::SharedState& shared() const { return *shared_; }

  private:
    std::string path_;
    void* handle_ = nullptr;
    kv::SharedState* shared_ = nullptr;
};

/// The built library (kv000.so).
std::string builtLibrary();
/// The peer program that loads the library in another process.
std::string peerProgram();

}  // namespace kvtest
