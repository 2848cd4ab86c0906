#include "engine/wait_link.h"

namespace engine {

WaitLink* WaitWindow = nullptr;

}  // namespace engine
