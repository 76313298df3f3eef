// The program's route table: every API route, one row each with its
// contract (gate.h, ApiRoute), and the plain routes beyond the gate's own
// pages and /alive. A new endpoint is one row here; the gate enforces its
// methods and the route walk (tests/routes_test.cpp) holds it to the rest.
#pragma once

#include <functional>
#include <vector>

#include "app/gate.h"

namespace mirvalet {

// Every API route: the gate's own (gateRoutes, with `exit` for /api/quit)
// first, then the endpoints'. No two share a path.
std::vector<ApiRoute> apiRoutes(std::function<void()> exit);

// The plain routes: the maker's site, the spreadsheet reader and the
// typefaces.
std::vector<PlainRoute> plainRoutes();

}  // namespace mirvalet
