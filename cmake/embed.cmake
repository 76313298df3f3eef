# Turns the page texts and pictures into one C++ source of constant data.
# Inputs: OUT (the .cpp to write), FILES (list of name=path), SITE, SITE_HOST,
# NODE.
# Texts ending in .html/.css/.js get @MAKER_SITE@ and @MAKER_HOST@ filled.
# A text may join others at build time: a marker /*@path@*/ is replaced by
# the text of that file under the text's own folder (tools/join.mjs, which
# the tests' loaders use too; NODE names the node that runs it).
if(NOT NODE)
  message(FATAL_ERROR "embed.cmake needs NODE, the node program that joins page texts")
endif()
get_filename_component(MV_JOIN "${CMAKE_CURRENT_LIST_DIR}/../tools/join.mjs" ABSOLUTE)

set(body "// Generated from web/ and pictures/ at build time. Do not edit.\n#include \"app/material.h\"\n\nnamespace mirvalet {\nnamespace {\n")
set(binds "")
foreach(pair IN LISTS FILES)
  string(REPLACE "=" ";" kv "${pair}")
  list(GET kv 0 name)
  list(GET kv 1 path)
  if(path MATCHES "\\.(html|css|js)$")
    execute_process(COMMAND "${NODE}" "${MV_JOIN}" "${path}" "${OUT}.${name}.tmp"
                    RESULT_VARIABLE joined ERROR_VARIABLE why)
    if(NOT joined EQUAL 0)
      message(FATAL_ERROR "${path}: ${why}")
    endif()
    file(READ "${OUT}.${name}.tmp" text)
    string(REPLACE "@MAKER_SITE@" "${SITE}" text "${text}")
    string(REPLACE "@MAKER_HOST@" "${SITE_HOST}" text "${text}")
    file(WRITE "${OUT}.${name}.tmp" "${text}")
    file(READ "${OUT}.${name}.tmp" hex HEX)
    file(REMOVE "${OUT}.${name}.tmp")
  else()
    file(READ "${path}" hex HEX)
  endif()
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char k_${name}[${size} + 1] = {\n${bytes}0};\n")
  string(APPEND binds "  m.${name} = std::string_view(reinterpret_cast<const char*>(k_${name}), ${size});\n")
endforeach()
string(APPEND body "}  // namespace\n\nPageMaterial embeddedMaterial() {\n  PageMaterial m;\n${binds}  return m;\n}\n\n}  // namespace mirvalet\n")
file(WRITE "${OUT}.new" "${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
