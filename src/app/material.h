// The page material: the page texts and pictures compiled into the program.
//
// Bound once by main before any thread starts, read-only afterwards.
#pragma once

#include <string_view>

namespace mirvalet {

struct PageMaterial {
  std::string_view mainPage;  // the editor page template
  std::string_view kitPage;   // the print kit page template
  std::string_view baseHtml;  // shared dialogs markup
  std::string_view baseCss;   // shared style sheet
  std::string_view baseJs;    // the Base script
  std::string_view core;      // the Core script
  std::string_view sig;       // the signature footer
  std::string_view emblem;    // PNG, 192 x 192
  std::string_view logo;      // PNG, 256 x 256
};

// The material built into this executable (generated at build time).
PageMaterial embeddedMaterial();

// Binds the material the pages are assembled from; `material()` gives it back.
// REQUIRES: called before any thread that serves pages starts.
void bindMaterial(const PageMaterial& m);
const PageMaterial& material();

}  // namespace mirvalet
