#include "ApplicationObject.h"

LibraryApplication::LibraryApplication()
{
    if (!QCoreApplication::instance())
        own_ = std::make_unique<QApplication>(argc_, argv_);
}

LibraryApplication::~LibraryApplication() = default;

bool LibraryApplication::CanShowDialogs() const
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
