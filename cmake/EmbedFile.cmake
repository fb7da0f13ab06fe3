file(READ ${IN} content HEX)
string(LENGTH "${content}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUT}
    "// Generated from ${IN}; do not edit.\n"
    "extern const unsigned char ${SYMBOL}[] = {${bytes} 0x00};\n"
    "extern const int ${SYMBOL}Size = ${size};\n")
