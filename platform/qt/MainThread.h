#pragma once
// Hand-over of work from a worker thread to the Qt main thread.

#include <functional>

// A TComPort::MainThreadPost: posts each callable to the application object's event queue; it
// runs on the main thread, and an exception escaping it goes to the standard error display.
// Needs the application object.
std::function<void(std::function<void()>)> QtMainThreadPost();
