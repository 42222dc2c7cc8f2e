#pragma once
// A time zone (TZ) for the object's life, and the one before it again afterwards.

#include "ScopedEnvironmentVariable.h"

#include <ctime>
#include <string>

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) : zone_("TZ", zone) { tzset(); }

private:
    // Declared first, so it goes last: after the zone before has come back.
    struct ReadZoneOnExit {
        ~ReadZoneOnExit() { tzset(); }
    } readZoneOnExit_;
    ScopedEnvironmentVariable zone_;
};
