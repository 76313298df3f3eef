// The endpoints of the API table beyond the frame's own (ping, quit), and the
// plain routes beyond /alive, in the order they are registered.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/api.h"
#include "app/gate.h"

namespace mirvalet {

std::vector<std::pair<std::string, Endpoint>> apiRoutes();
std::vector<std::pair<std::string, std::function<HttpResponse(const HttpRequest&)>>> plainRoutes();

}  // namespace mirvalet
