# Run as a script (cmake -DTTL=path/dsp.ttl -DUNITS=id:unit,... -P MendLv2Turtle.cmake)
# after JUCE 7.0.5's helper has written the LV2 bundle's Turtle. It adds what JUCE cannot
# say, each parameter's unit (UNITS pairs a parameter's id with an LV2 unit: db, pc, ...),
# and mends two faults of what JUCE writes:
# - the scale points of a choice carry normalised values (0, 0.5, 1 for three choices)
#   while its range, and the values the plug-in reads from a host, are plain (0, 1, 2):
#   a host offering "Transformer" would set "Tube". Each point gets its plain value;
# - an empty maintainer e-mail is written as <>, which resolves to the file itself.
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

    if(block MATCHES "a lv2:Parameter" AND block MATCHES "lv2:scalePoint")
        if(NOT block MATCHES "lv2:minimum (-?[0-9]+) " OR NOT block MATCHES "lv2:maximum (-?[0-9]+)[ \t\n]")
            message(FATAL_ERROR "MendLv2Turtle: a choice without integer limits:\n${block}")
        endif()
        string(REGEX MATCH "lv2:minimum (-?[0-9]+) " minimum "${block}")
        string(REGEX REPLACE "lv2:minimum (-?[0-9]+) " "\\1" minimum "${minimum}")
        string(REGEX MATCH "lv2:maximum (-?[0-9]+)" maximum "${block}")
        string(REGEX REPLACE "lv2:maximum (-?[0-9]+)" "\\1" maximum "${maximum}")
        string(REGEX MATCHALL "rdf:value [-0-9.e]+ " points "${block}")
        list(LENGTH points count)
        math(EXPR span "${maximum} - ${minimum}")
        math(EXPR steps "${count} - 1")
        if(NOT span EQUAL steps)
            message(FATAL_ERROR "MendLv2Turtle: ${count} scale points over ${minimum}..${maximum}:\n${block}")
        endif()

        # The k-th point (k = 0 .. count - 1) is the k-th choice: its plain value is minimum + k.
        set(rest "${block}")
        set(block "")
        set(k 0)
        foreach(point IN LISTS points)
            string(FIND "${rest}" "${point}" at)
            string(SUBSTRING "${rest}" 0 ${at} before)
            string(LENGTH "${point}" length)
            math(EXPR after "${at} + ${length}")
            string(SUBSTRING "${rest}" ${after} -1 rest)
            math(EXPR value "${minimum} + ${k}")
            string(APPEND block "${before}rdf:value ${value} ")
            math(EXPR k "${k} + 1")
        endforeach()
        string(APPEND block "${rest}")
    endif()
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
