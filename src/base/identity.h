// The application identity record and the maker's site address.
//
// Constant for the life of the program; safe to read from any thread.
#pragma once

#include <string_view>

namespace mirvalet {

struct Identity {
  std::string_view appId;      // letters only: settings and local folder names
  std::string_view siteName;   // path segment of the maker's feed
  std::string_view title;      // window and message-box caption, default file name
  std::string_view version;
  int port;
  std::string_view folder;     // output folder under Documents
  std::string_view backupExt;  // extension of backup files
};

// Defined in identity.cpp, which is the only unit compiled with the version
// (so a test build can carry another version and nothing else differs).
extern const Identity kIdentity;

// The maker's site address, set at build time; ends with "/".
extern const std::string_view kMakerSite;
// Its host name ("orenbrook.example" for "https://orenbrook.example/").
extern const std::string_view kMakerHost;

}  // namespace mirvalet
