# Run as a script (cmake -DTTL=path/dsp.ttl -DUNITS=id:unit,... -P MendLv2Turtle.cmake)
# after JUCE 7.0.5's helper has written the LV2 bundle's Turtle. It adds what JUCE cannot
# say, each parameter's unit (UNITS pairs a parameter's id with an LV2 unit: db, pc, ...),
# and mends what JUCE writes for an empty maintainer e-mail: <>, which resolves to the file
# itself. (The parameters' types and scale points are mended in JUCE's writer itself,
# patches/juce-7.0.5-lv2.patch.)
# Anything it does not recognise stops the build instead of being left half-mended.

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "MendLv2Turtle: no file ${TTL}")
endif()
file(READ "${TTL}" text)
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")

# Work on one parameter at a time: blocks are separated by blank lines. Turtle's
# semicolons and brackets mean something in CMake lists, so they are set aside meanwhile.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REPLACE "\n\n" ";" blocks "${text}")
string(REPLACE "," ";" units "${UNITS}")
set(mended "")
foreach(block IN LISTS blocks)
    foreach(pair IN LISTS units)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 id)
        list(GET pair 1 unit)
        if(block MATCHES "^plug:${id}\n\ta lv2:Parameter")
            string(REGEX REPLACE "(\trdfs:label \"[^\"]*\" <semicolon>\n)" "\\1\tunits:unit units:${unit} <semicolon>\n"
                   block "${block}")
            list(REMOVE_ITEM units "${id}:${unit}")
        endif()
    endforeach()
    list(APPEND mended "${block}")
endforeach()

if(units)
    message(FATAL_ERROR "MendLv2Turtle: no parameter for the units ${units}")
endif()
list(JOIN mended "\n\n" text)
string(REPLACE "<semicolon>" ";" text "${text}")
string(REPLACE "<open>" "[" text "${text}")
string(REPLACE "<close>" "]" text "${text}")
file(WRITE "${TTL}" "${text}")
