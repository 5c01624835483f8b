// Time as the program waits for it.
#pragma once

namespace dos {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleepSeconds(unsigned seconds) = 0;
};

}  // namespace dos
