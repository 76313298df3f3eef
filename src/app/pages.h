// Page assembly: the page templates filled with the bound material and the
// values of one request.
//
// fillPage, dataURI and scriptSafe are pure, given the bound material
// (material.h); they may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvalet {

// "data:" + type + ";base64," + the standard Base64 of `bytes`.
std::string dataURI(std::string_view type, std::string_view bytes);

// Makes every "<" "\u003c" and U+2028/U+2029 "\u2028"/"\u2029", so a JSON
// value can stand inside a script element. The result is the same JSON value.
std::string scriptSafe(std::string_view json);

// Assembles a page from `tmpl` and the bound page material: first the shared
// parts and the footer go in, then, in one left-to-right pass that never
// rescans what it put in, the run's values (`token` is the run's API token,
// `secret` the user's secret, proof.h) and the job's data and parts. No data gives the value null; no parts give
// null.
std::string fillPage(std::string_view tmpl, std::string_view token, std::string_view secret,
                     std::optional<std::string_view> data,
                     const std::optional<std::vector<std::string>>& parts);

// SheetJS's browser build and its licence text, as the build took them from
// the npm package package-lock.json pins (generated: sheets_data.cpp). The
// page loads the script only when a spreadsheet is imported.
std::string_view sheetsScript();
std::string_view sheetsLicence();

// The pages' typefaces and their licences as the build took them from the
// @fontsource packages package-lock.json pins (generated: fonts_table.cpp):
// each address under /fonts/ with its bytes, woff2 or licence text.
std::vector<std::pair<std::string_view, std::string_view (*)()>> builtInFonts();

}  // namespace mirvalet
