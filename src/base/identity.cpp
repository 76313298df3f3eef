/*
 * Defines the program-wide identity constants, with the version and site address supplied by
 * build-time macros.
 */
#include "base/identity.h"

namespace mirvalet {

const Identity kIdentity{"MirvaletApp", "mirvot", "Mirvalet", MIRVALET_VERSION,
                         47930,         "Mirvalet", ".mirva"};

const std::string_view kMakerSite = MIRVALET_SITE;
const std::string_view kMakerHost = MIRVALET_SITE_HOST;

}  // namespace mirvalet
