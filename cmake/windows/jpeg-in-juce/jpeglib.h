// Compiled into JUCE for Windows in place of the library's jpeglib.h, which it includes.
// JUCE 7.0.5 reads libjpeg's declarations inside a namespace of its own (juce_JPEGLoader.cpp)
// and takes `boolean` from there; on Windows the library's jconfig.h leaves that type to the
// system's rpcndr.h when windows.h came first, which declares it outside the namespace.
// Declared here again, the same type, where JUCE looks for it.
typedef unsigned char boolean;
#include_next <jpeglib.h>
