/*
 * Builds complete HTML pages by replacing markers such as __CORE__ in a template with bound
 * material and per-request values. bindMaterial must run first: it fills the globals that fillPage
 * then reads without a lock, so binding must not overlap with page assembly. Job data passes
 * through scriptSafe before it enters the page.
 */
#include "app/pages.h"

#include <array>

#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "app/material.h"

namespace mirvalet {

namespace {

// Holds views, not copies, so the bound bytes must stay alive as long as pages are made.
PageMaterial g_material;
std::string g_emblemURI;  // the pictures' data addresses, made once per binding
std::string g_logoURI;

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// One simultaneous replacement: scans once, never rescans inserted text.
std::string replaceAll(std::string_view text, const Pairs& pairs) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t at = text.find("__", i);
    if (at == std::string_view::npos) break;
    bool hit = false;
    // The first pair that matches wins; the search stops at "__", so each marker must begin with
    // it.
    for (const auto& [from, to] : pairs) {
      if (text.compare(at, from.size(), from) == 0) {
        out.append(text, i, at - i);
        out.append(to);
        i = at + from.size();
        hit = true;
        break;
      }
    }
    if (!hit) {
      // Just one character is passed over, so in "___SIG__" the marker that starts at the second
      // underscore is still found.
      out.append(text, i, at + 1 - i);
      i = at + 1;
    }
  }
  out.append(text, i);
  return out;
}

}  // namespace

void bindMaterial(const PageMaterial& m) {
  g_material = m;
  g_emblemURI = dataURI("image/png", m.emblem);
  g_logoURI = dataURI("image/png", m.logo);
}
const PageMaterial& material() { return g_material; }

std::string dataURI(std::string_view type, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:";
  out.append(type).append(";base64,");
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Without the cast, a byte from 0x80 up could be negative as a char and spoil its neighbours'
  // bits.
  auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes left over are filled up with zero bits and "=" to four characters: the single
  // byte "M" (0x4D) gives "TQ==".
  if (size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = b(i) << 16 | (rest == 2 ? b(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string scriptSafe(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '<') {
      // In JSON "<" can stand only inside a string, where the escape means the same character.
      out += "\\u003c";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string fillPage(std::string_view tmpl, std::string_view token, std::string_view secret,
                     std::optional<std::string_view> data,
                     const std::optional<std::vector<std::string>>& parts) {
  const PageMaterial& m = g_material;
  std::string page = replaceAll(tmpl, {{"__BASEHTML__", m.baseHtml},
                                       {"__BASECSS__", m.baseCss},
                                       {"__BASEJS__", m.baseJs},
                                       {"__CORE__", m.core}});
  // The footer goes in after the shared parts, so a __SIG__ inside one of them is filled too.
  page = replaceAll(page, {{"__SIG__", m.sig}});

  std::string dataText = scriptSafe(data ? *data : std::string_view("null"));
  // Invalid UTF-8 becomes U+FFFD here instead of making dump throw. An empty list gives [], unlike
  // absent parts.
  std::string partsText =
      scriptSafe(parts ? nlohmann::json(*parts).dump(-1, ' ', false,
                                                     nlohmann::json::error_handler_t::replace)
                       : std::string("null"));
  // The job's data enters in the last pass, so marker-like text in it, such as __TOKEN__, stays as
  // typed.
  return replaceAll(page, {{"__TOKEN__", token},
                           {"__SECRET__", secret},
                           {"__EMBLEM__", g_emblemURI},
                           {"__LOGO__", g_logoURI},
                           {"__TITLE__", kIdentity.title},
                           {"__VERSION__", kIdentity.version},
                           {"__APPID__", kIdentity.appId},
                           {"__DATA__", dataText},
                           {"__PARTS__", partsText}});
}

}  // namespace mirvalet
