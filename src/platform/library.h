#pragma once
// Stand-in for the platform's library loading: a shared library is loaded by
// absolute path and its exports are looked up by their literal names (names
// beginning "_Z" included). Error codes follow the platform's numbers.
#include <QString>

namespace plat {

class Library {
public:
    static constexpr int kErrorModNotFound = 126;   // no such file
    static constexpr int kErrorProcNotFound = 127;  // no such export
    static constexpr int kErrorBadExeFormat = 193;  // not a loadable library
    static constexpr int kErrorInvalidName = 123;   // not an absolute path

    Library() = default;
    ~Library() { Free(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;

    // Loads the library (a loaded one is freed first); false with LastError set.
    bool Load(const QString& path);
    bool IsLoaded() const { return handle_ != nullptr; }
    // The address of the export with exactly this name, or nullptr.
    void* Symbol(const char* name);
    template <typename F>
    F Function(const char* name) {
        return reinterpret_cast<F>(Symbol(name));
    }
    void Free();

    int LastError() const { return lastError_; }
    const QString& LastErrorText() const { return lastErrorText_; }
    const QString& Path() const { return path_; }

private:
    void* handle_ = nullptr;
    int lastError_ = 0;
    QString lastErrorText_;
    QString path_;
};

}  // namespace plat
