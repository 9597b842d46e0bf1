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
