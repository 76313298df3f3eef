#include "app/routes.h"

namespace mirvalet {

std::vector<std::pair<std::string, Endpoint>> apiRoutes() {
  return {};
}

std::vector<std::pair<std::string, std::function<HttpResponse(const HttpRequest&)>>> plainRoutes() {
  return {};
}

}  // namespace mirvalet
