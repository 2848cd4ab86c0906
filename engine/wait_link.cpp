#include "engine/wait_link.h"

namespace workspace {

WaitLink* WaitWindow = nullptr;

}  // namespace workspace
