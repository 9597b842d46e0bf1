# Shared by the Windows checks (sourced): PASS and FAIL lines with a count at the end, paths as
# Windows programs see them, and the comparison of two renders.
NPASS=0 NFAIL=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "PASS  $what"; NPASS=$((NPASS + 1)); else echo "FAIL  $what"; NFAIL=$((NFAIL + 1)); fi
}
finish() {
    echo "$NPASS passed, $NFAIL failed"
    [ "$NFAIL" -eq 0 ]
}

# A path of this machine under Wine: drive Z: is the root.
winpath() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

# The checks that run Windows programs: the Wine prefix's C: drive, as a folder of this machine.
needWine() {
    [ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set: scripts/test.sh sets up a Wine prefix for these checks" >&2; exit 2; }
    DRIVE_C=$WINEPREFIX/drive_c
}

# The peak of the difference of two renders in dBFS ("-inf" when they cancel completely), with
# sox. It reads float samples at 32-bit integer precision and clips them at full scale: both
# go in at -12 dB, which is added back (the floor is then about -180 dBFS).
residualDb() {
    sox -m -v 0.25 "$1" -v -0.25 "$2" -n stats 2>&1 |
        awk '/^Pk lev dB/ { if ($4 == "-inf") print $4; else printf "%.1f\n", $4 + 20 * log(4) / log(10) }'
}
# Whether a residual is at most a limit in dB ("-inf" is).
atMost() { awk -v r="$1" -v limit="$2" 'BEGIN { exit !(r == "-inf" || r + 0 <= limit + 0) }'; }

# The editor's pictures from both systems compared outside what moves with the audio (the graph
# and the meters, blacked out at the picture's scale): pixels that differ more than a little
# (anti-aliasing of glyph edges) may be at most 1 % of the area. Prints the count.
editorPicturesAlike() { # linux windows width height work
    local moving=("11 51 1331 429" "1337 51 1449 429") box pictures=("$1" "$2") i
    for i in 0 1; do
        local draws=()
        for box in "${moving[@]}"; do
            draws+=(-draw "rectangle $(awk -v s="$3" -v b="$box" 'BEGIN { split (b, r, " ");
                printf "%d,%d %d,%d", r[1] * s / 1460, r[2] * s / 1460, r[3] * s / 1460 + 1, r[4] * s / 1460 + 1 }')")
        done
        convert "${pictures[$i]}" -fill black "${draws[@]}" "$5/masked-$i.png"
    done
    local differing
    differing=$(compare -metric AE -fuzz 10% "$5/masked-0.png" "$5/masked-1.png" null: 2>&1)
    echo "      $3x$4: $differing of $(($3 * $4)) pixels differ"
    awk -v d="$differing" -v n="$(($3 * $4))" 'BEGIN { exit !(d + 0 <= 0.01 * n) }'
}
