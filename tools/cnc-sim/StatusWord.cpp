#include "StatusWord.h"

namespace cncsim {

std::uint32_t StatusWord::next()
{
    ++sequence_;
    return fixed_ ? *fixed_ : CounterBase + (sequence_ & 0xFFFF);
}

}  // namespace cncsim
