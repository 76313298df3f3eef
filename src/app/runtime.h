// The per-run values shared by the whole program.
//
// The token is made when the program starts; the listening address and the
// user's secret are set by start-up before any server or opener thread
// starts and only read after.
// The job table and the lifetime record lock themselves.
#pragma once

#include <string>

#include "app/jobs.h"
#include "app/lifetime.h"

namespace mirvalet {

// The run's access token: 48 lowercase hexadecimal characters.
const std::string& runToken();

// The user's secret the windows check the program by (proof.h): a random
// one of this run until start-up sets the one kept in the settings folder,
// before any server thread starts; only read after.
const std::string& userSecret();
void setUserSecret(std::string secret);

// "127.0.0.1:" and the port the server listens on.
const std::string& listenAddress();
void setListenAddress(std::string address);

JobTable& jobs();
Lifetime& lifetime();

}  // namespace mirvalet
