#!/bin/sh
# An instruction-set file holds code built for that set. Any function it defines with vague
# linkage (an inline function or template instantiation from a header that it did not inline:
# nm types W and u) is one the linker may pick for every other file too: if that copy holds the
# set's instructions, processors without the set would run them. So no such function of an
# instruction-set object may hold AVX-family instructions (VEX or EVEX encoded: the mnemonics
# starting with v, or the ymm, zmm and mask registers).
#   isa-objects-share-no-code.sh NM OBJDUMP LIBRARY...
nm=$1
objdump=$2
shift 2
status=0
for library in "$@"; do
    weak=$("$nm" -A --defined-only "$library" |
        grep -E '^[^:]*:[^:]*(Avx512|Avx2|Avx|Sse|X86)\.cpp\.o:[0-9a-f]+ [Wu] ' | awk '{print $3}')
    [ -z "$weak" ] && continue
    found=$(printf '%s\n' "$weak" | sort -u > "${TMPDIR:-/tmp}/isa-weak.$$"
        "$objdump" -d --no-show-raw-insn "$library" | awk -v list="${TMPDIR:-/tmp}/isa-weak.$$" '
            BEGIN { while ((getline w < list) > 0) weak[w] = 1 }
            /^[^ ]*\.o: / { member = $1 }
            /^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3); next }
            fn in weak && member ~ /(Avx512|Avx2|Avx|Sse|X86)\.cpp\.o:$/ &&
                ($0 ~ /\tv[a-z0-9]+[ \t]/ || $0 ~ /%[yz]mm|%k[0-7]/) { bad[member " " fn] = 1 }
            END { for (b in bad) print b }')
    rm -f "${TMPDIR:-/tmp}/isa-weak.$$"
    if [ -n "$found" ]; then
        echo "shared functions with AVX-family instructions in instruction-set objects of $library:"
        echo "$found"
        status=1
    fi
done
exit $status
