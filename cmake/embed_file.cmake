# Writes the bytes of IN as a char array wrapped in a string_view.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR len "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUT} "#pragma once\n#include <string_view>\nnamespace ${NS} {\ninline constexpr char ${SYMBOL}_bytes[] = {${body} 0};\ninline constexpr std::string_view ${SYMBOL}{${SYMBOL}_bytes, ${len}};\n}\n")
