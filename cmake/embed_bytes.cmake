# Turns files into one C++ source of constant bytes, each given back by a
# function `std::string_view name()` in namespace mirvalet, byte for byte
# (no joining or filling: for files that come from elsewhere as they are).
# Inputs: OUT (the .cpp to write), FILES (list of name=path).
set(body "// Generated at build time. Do not edit.\n#include <string_view>\n\nnamespace mirvalet {\n")
foreach(pair IN LISTS FILES)
  string(REPLACE "=" ";" kv "${pair}")
  list(GET kv 0 name)
  list(GET kv 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "namespace {\nconst unsigned char k_${name}[${size} + 1] = {\n${bytes}0};\n}  // namespace\n")
  string(APPEND body "std::string_view ${name}() {\n  return std::string_view(reinterpret_cast<const char*>(k_${name}), ${size});\n}\n")
endforeach()
string(APPEND body "}  // namespace mirvalet\n")
file(WRITE "${OUT}.new" "${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
