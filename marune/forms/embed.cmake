# Writes OUT, a C++ file that holds each file of FORMS (NAME=PATH,...) as the text
# marune::NAME, byte for byte.
string(REPLACE "," ";" forms "${FORMS}")
set(text "// Made by forms/embed.cmake from the settings' forms; not to be edited.\n#include <string_view>\n\nnamespace marune {\n")
foreach(form ${forms})
  string(REGEX REPLACE "=.*" "" name "${form}")
  string(REGEX REPLACE "^[^=]*=" "" path "${form}")
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND text "extern const std::string_view ${name};\nconst std::string_view ${name}(\"${escaped}\", sizeof \"${escaped}\" - 1);\n")
endforeach()
string(APPEND text "}  // namespace marune\n")
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
