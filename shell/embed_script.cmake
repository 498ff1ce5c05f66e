file(READ ${IN} content)
file(WRITE ${OUT} "namespace kolmo::webshell {\nextern const char* const kBridgeScript;\nconst char* const kBridgeScript = R\"KOLMOJS(${content})KOLMOJS\";\n}\n")
