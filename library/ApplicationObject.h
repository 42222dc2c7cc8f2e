#pragma once
// The application object for the length of one export call. The library uses the host's, and
// makes its own only when the calling process has none; the exports run their bodies through
// RunExport, so nothing escapes into a C caller.

#include <QApplication>

#include <memory>

// Whether a QApplication could be made here: Qt ends the whole process when no platform plugin
// can start (no display, say), so the library looks before it makes one. True for a plugin that
// needs no display (offscreen, minimal) and for a display that the environment names.
bool WindowSystemReachable();

// The host's QApplication, or one of the library's own for the length of the call when the host
// has none and a window system is reachable. Nothing of it outlives the object, so the library
// can be unloaded right after.
class LibraryApplication {
public:
    LibraryApplication();
    ~LibraryApplication();
    LibraryApplication(const LibraryApplication&) = delete;
    LibraryApplication& operator=(const LibraryApplication&) = delete;

    // False when the process has an application object that cannot show windows, or none.
    bool CanShowDialogs() const;

private:
    int argc_ = 1;
    char name_[6] = "RS232";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> own_;
};

// Runs the body of an export. The exports report nothing: an exception ends the call quietly
// and leaves the caller's values as they were, and never crosses into the caller.
template <class Body>
void RunExport(Body&& body) noexcept
{
    try {
        LibraryApplication application;
        if (application.CanShowDialogs())
            body();
    } catch (...) {
    }
}
