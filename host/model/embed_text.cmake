# Turns a text file into a C++ source defining one zero-terminated char
# array, so that a data file of the repository is compiled into a library
# and needs no install location. Arguments: IN (the file), OUT (the source),
# SYMBOL (namespace-qualified array name, e.g. ka::host::model::kText).
file(READ "${IN}" hex HEX)
# Each byte as a character literal, so that bytes above 0x7f (UTF-8 text)
# fit a char without a narrowing conversion.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${SYMBOL}")
set(ns "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN} by embed_text.cmake; do not edit.\n"
  "namespace ${ns} {\n"
  "extern const char ${name}[];\n"
  "const char ${name}[] = {${bytes}0x00};\n"
  "}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
